// The three calls that reach a sibling filter. Two of them run the sibling inside a section
// window: for the length of the call the kernel's open, seek and close operations are the
// window's, which make one section of the real file look like a whole file. Reads and writes
// are not exchanged; they go to the real handle at its real position.
#include "eps/siblings/section_window.h"

#include <climits>

namespace {

SectionWindow& windowOf(uintptr_t data) {
    return *reinterpret_cast<SectionWindow*>(data);
}

// Any name the sibling opens is the real file, positioned on the section's first byte.
KernelHandle windowOpen(const char16_t*, int32_t, int32_t, uintptr_t data) {
    SectionWindow& window = windowOf(data);
    (void)window.seekOp(window.fileHandle, window.sectionOffset, KERNEL_SEEK_SET, window.seekData);
    return window.fileHandle;
}

// Positions asked and reported are relative to the section's start.
int32_t windowSeek(KernelHandle, int32_t offset, int32_t origin, uintptr_t data) {
    SectionWindow& window = windowOf(data);
    int64_t position = offset;
    int32_t realOrigin = origin;
    if (origin == KERNEL_SEEK_SET) {
        position = int64_t{window.sectionOffset} + offset;
    } else if (origin == KERNEL_SEEK_END && window.sectionLength != -1) {
        position = int64_t{window.sectionOffset} + window.sectionLength + offset;
        realOrigin = KERNEL_SEEK_SET;
    }
    // A target that no kernel position can express fails instead of wrapping around.
    if (position < INT32_MIN || position > INT32_MAX)
        return -1;
    const int32_t real = window.seekOp(window.fileHandle, static_cast<int32_t>(position),
                                       realOrigin, window.seekData);
    if (real < 0)
        return real; // a failure stays a failure
    const int64_t relative = int64_t{real} - window.sectionOffset;
    return relative < INT32_MIN || relative > INT32_MAX ? -1 : static_cast<int32_t>(relative);
}

// The real file is not the sibling's: its owner closes it after the call.
int32_t windowClose(KernelHandle, uintptr_t) {
    return 0;
}

// Exchanges the kernel's operations for the window's on construction and back on
// destruction; the same call does both.
class WindowRedirect {
  public:
    explicit WindowRedirect(SectionWindow& window) : window_(window) { exchange(); }
    ~WindowRedirect() { exchange(); }
    WindowRedirect(const WindowRedirect&) = delete;
    WindowRedirect& operator=(const WindowRedirect&) = delete;

  private:
    void exchange() {
        (void)kernelRedirectIO(&window_.openOp, nullptr, nullptr, &window_.seekOp, &window_.closeOp,
                               &window_.openData, nullptr, nullptr, &window_.seekData,
                               &window_.closeData);
    }
    SectionWindow& window_;
};

// Before the exchange the record holds the window's operations, each with the record's
// address as its user data.
void fillWindow(SectionWindow& window, KernelHandle fileHandle, int32_t sectionOffset,
                int32_t sectionLength) {
    const auto data = reinterpret_cast<uintptr_t>(&window);
    window.openOp = windowOpen;
    window.seekOp = windowSeek;
    window.closeOp = windowClose;
    window.fileHandle = fileHandle;
    window.sectionOffset = sectionOffset;
    window.sectionLength = sectionLength;
    window.openData = data;
    window.seekData = data;
    window.closeData = data;
}

// The sibling's entry, loaded; null when it cannot be loaded.
SiblingFilterEntry* loadedSibling(int32_t index) {
    if (!ensureSiblingLoaded(ownModuleHandle(), index))
        return nullptr;
    return siblingEntry(index);
}

} // namespace

int32_t siblingInfoInSection(FilterInfoParams* params, int32_t index, int32_t sectionOffset,
                             int32_t sectionLength) {
    const SiblingFilterEntry* sibling = loadedSibling(index);
    if (sibling == nullptr || sibling->infoEntry == nullptr)
        return RC_FAILURE;
    SectionWindow window;
    fillWindow(window, params->fileHandle, sectionOffset, sectionLength);
    const WindowRedirect redirect(window);
    return sibling->infoEntry(params);
}

int32_t siblingLoadInSection(FilterLoadParams* params, KernelHandle fileHandle, int32_t index,
                             int32_t sectionOffset, int32_t sectionLength) {
    if (index < 0 || index >= kSiblingCount)
        return RC_BAD_PARAMETER;
    const SiblingFilterEntry* sibling = loadedSibling(index);
    if (sibling == nullptr || sibling->loadEntry == nullptr)
        return RC_FAILURE;
    SectionWindow window;
    fillWindow(window, fileHandle, sectionOffset, sectionLength);
    const WindowRedirect redirect(window);
    return sibling->loadEntry(params);
}

int32_t siblingLoad(FilterLoadParams* params, int32_t index) {
    if (index < 0 || index >= kSiblingCount)
        return RC_BAD_PARAMETER;
    const SiblingFilterEntry* sibling = loadedSibling(index);
    if (sibling == nullptr || sibling->loadEntry == nullptr)
        return RC_FAILURE;
    return sibling->loadEntry(params);
}
