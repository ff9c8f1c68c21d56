#include "platform/LazyLibrary.h"

#include <QtGlobal>

#include <cstring>
#include <vector>

#include <dlfcn.h>

namespace {

const char* nthName(const char* names, unsigned index)
{
    const char* name = names;
    for (unsigned i = 0; i < index; ++i)
        name += std::strlen(name) + 1;
    return name;
}

void load(LazyLibrary::Set& set)
{
    std::vector<void*> handles;
    for (const char* library = set.libraries; *library; library += std::strlen(library) + 1) {
        // Global, as linking at exec would have made them.
        void* handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            qFatal("can't load %s: %s", library, dlerror());
        handles.push_back(handle);
    }
    set.found.assign(set.count, false);
    const char* name = set.names;
    for (unsigned i = 0; i < set.count; ++i, name += std::strlen(name) + 1) {
        void* function = nullptr;
        for (void* handle : handles) {
            if ((function = dlsym(handle, name)))
                break;
        }
        // A name the installed libraries lack keeps its slot, which leads back to resolve().
        set.found[i] = function != nullptr;
        if (function)
            __atomic_store_n(&set.slotTable[i], function, __ATOMIC_RELEASE);
    }
    set.loaded.store(true, std::memory_order_release);
}

} // namespace

void* LazyLibrary::resolve(Set& set, unsigned index)
{
    if (index >= set.count)
        qFatal("lazy library slot %u out of range", index);
    std::call_once(set.once, [&set] { load(set); });
    if (!set.found[index])
        qFatal("%s is missing from the libraries it was linked against", nthName(set.names, index));
    return __atomic_load_n(&set.slotTable[index], __ATOMIC_ACQUIRE);
}

bool LazyLibrary::isLoaded(const Set& set)
{
    return set.loaded.load(std::memory_order_acquire);
}
