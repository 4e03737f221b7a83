// The listing of one directory, and the moves between directories and drives.
#pragma once

#include "program/next.h"

namespace zelkor {

struct Program;
struct DirEntry;

// Listing order: ".." first, then directories, then files, each in byte order of the name.
bool ListingBefore(const DirEntry& a, const DirEntry& b);

// Fills the listing from the current directory: at most 1300 entries, the first ones in listing
// order when there are more. Returns the count.
int ReadDirectory(Program& p);
void SortListing(Program& p);
// Re-reads the current directory (or, when it is gone or unreadable, the nearest one above it
// that can be read), places the cursor on the remembered name, and resets the page.
void ReloadListing(Program& p);

// The picker's first directory: OUTDIR without its last character; forgets the remembered name.
void StartListing(Program& p);

Next OpenEntry(Program& p);    // Enter
Next ChangeDrive(Program& p);  // Ctrl+R, Alt+F1

}  // namespace zelkor
