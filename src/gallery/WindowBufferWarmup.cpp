#include "gallery/WindowBufferWarmup.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace WindowBufferWarmup {

bool start(QWidget* window)
{
    if (!window || !window->isWindow() || window->size().isEmpty())
        return false;
    QBackingStore* store = window->backingStore();
    if (!store)
        return false;
    // The same size the first paint would give it; that paint then keeps this buffer.
    if (store->size() != window->size())
        store->resize(window->size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto* image = static_cast<const QImage*>(device);
    const auto pageSize = static_cast<quintptr>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<quintptr>(image->constBits());
    const quintptr end = begin + static_cast<quintptr>(image->sizeInBytes());
    // Only whole pages of the buffer: a page it shares with other data is already present anyway.
    const quintptr first = (begin + pageSize - 1) & ~(pageSize - 1);
    const quintptr last = end & ~(pageSize - 1);
    if (last <= first)
        return false;
    void* pages = reinterpret_cast<void*>(first);
    const size_t length = last - first;
    // Private memory (a plain image) takes huge pages: a few faults instead of thousands. A shared
    // segment (the X server's shared-memory image) refuses, harmlessly, and is only prefaulted.
    madvise(pages, length, MADV_HUGEPAGE);
    // Faulting pages in changes no byte of them, so it may run beside the first paint; should the
    // buffer go away first, the call fails on an unmapped range and does nothing.
    std::thread([pages, length] { madvise(pages, length, MADV_POPULATE_WRITE); }).detach();
    return true;
}

} // namespace WindowBufferWarmup
