// What a key handler returns: how the picker goes on after it.
#pragma once

namespace zelkor {

struct Program;

// How a key handler ends: what the picker does next.
enum class Next {
  kAfterKey,  // draw the bar and the status line, then the clock, and return
  kRedraw,    // redraw the listing, then poll again within the same call
  kReload,    // re-read the directory, then redraw
  kPoll,      // poll again, drawing nothing
  kEnd,       // end the picker
};

// A key handler: acts on the program and says what the picker does next.
using Handler = Next (*)(Program&);

}  // namespace zelkor
