#pragma once

// Background work that fills a page (decoding, scaling) keeps every core busy for seconds; at the
// same scheduling weight as the GUI thread, the window then waits tens of milliseconds for a core
// at each turn. A worker calls this at the start of each task: its thread then yields the
// processor to the GUI thread (and everything else of normal weight) whenever both want it, and
// still gets every idle core. Only the calling thread changes (threads it starts inherit it); a
// thread cannot raise it again. False when the system refused.
namespace WorkerPriority {
bool lowerCurrentThread(int nice = 10);
}
