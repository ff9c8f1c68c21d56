#pragma once

// Gives the heap's free pages back to the system. After start-up and after big passing work
// (a gallery page of hundreds of pictures, a recording) the allocator keeps what was freed in
// its arenas, resident, for the rest of the run. Any thread; costs a few milliseconds.
void releaseFreeHeap();
