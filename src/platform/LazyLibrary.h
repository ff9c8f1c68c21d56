#pragma once

#include <atomic>
#include <mutex>
#include <vector>

// Libraries loaded on the first call into them instead of at exec. The program links a generated
// source (cmake/LazyLibrary.cmake) that defines, for every function the libraries export, a
// hidden function of the same name that jumps through a slot. Every slot first leads to
// `resolve`, which loads the libraries once, points all slots at the real functions and carries
// the first call on; later calls cost one indirect jump. The FFmpeg libraries pull in about 90
// codec, network and device libraries that the dynamic loader would otherwise map, relocate and
// initialise before main: about half the loading time of the program, for code that runs only
// once a recording, a trim or a video frame is asked for.
//
// A library that cannot be loaded, or a function missing from it, ends the program with a message
// at that first call, as the dynamic loader would have ended it at exec.
//
// Thread-safe: any thread may make the first call; the others wait for the loading.
namespace LazyLibrary {

struct Set
{
    Set(const char* libraries_, const char* names_, void** slotTable_, unsigned count_)
        : libraries(libraries_), names(names_), slotTable(slotTable_), count(count_)
    {
    }

    // Sonames, each ended by a NUL, in the order they are loaded; the list ends with an empty name.
    const char* libraries;
    // Function names, each ended by a NUL, one per slot.
    const char* names;
    void** slotTable;
    unsigned count;
    std::once_flag once;
    std::atomic<bool> loaded{false};
    // Whether the libraries hold each slot's function; filled by the loading.
    std::vector<bool> found;
};

// The real address of the function in slot `index`, loading the set's libraries first if needed.
void* resolve(Set& set, unsigned index);

// Whether the set's libraries have been loaded by a call into them.
bool isLoaded(const Set& set);

} // namespace LazyLibrary
