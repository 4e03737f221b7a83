// The listing of one directory, and the moves between directories and drives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "program/next.h"
#include "program/program.h"

namespace zelkor {

// Listing order: ".." first, then directories, then files, each in byte order of the name.
bool ListingBefore(const DirEntry& a, const DirEntry& b);

// Keeps, of the names offered one by one, the first `capacity` in listing order, in memory that
// does not grow with the number offered: a heap whose top is the last entry kept, so a name that
// comes after it costs one comparison and no copy, and one that comes before it takes the top's
// place (and its name's storage). Names must be distinct, as they are in a directory.
class FirstInListingOrder {
 public:
  // Fills kept, which is emptied first (its storage is reused).
  FirstInListingOrder(std::vector<DirEntry>& kept, size_t capacity);
  void Offer(std::string_view name, bool isDirectory);
  // Puts what was kept in listing order.
  void Finish();

 private:
  std::vector<DirEntry>& kept_;
  size_t capacity_;
};

// Fills the listing from the current directory: at most 1300 entries, the first ones in listing
// order when there are more. Returns the count.
int ReadDirectory(Program& p);
// Puts the listing in its order: "..", directories, files, each by name.
void SortListing(Program& p);
// Re-reads the current directory (or, when it is gone or unreadable, the nearest one above it
// that can be read), places the cursor on the remembered name, and resets the page.
void ReloadListing(Program& p);

// The picker's first directory: OUTDIR without its last character; forgets the remembered name.
void StartListing(Program& p);

// Moves the listing to the directory that holds path, with the cursor on path's entry; stays
// where it is when that directory cannot be read.
Next GoToPath(Program& p, const std::string& path);

Next OpenEntry(Program& p);    // Enter
Next ChangeDrive(Program& p);  // Ctrl+R, Alt+F1
// '/': asks for a part of a name ('*' and '?' allowed) and lists only the entries whose names
// hold it, case aside, before the 1300 are counted; Esc or an empty text lists all again.
Next FilterListing(Program& p);

}  // namespace zelkor
