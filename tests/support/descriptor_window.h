#pragma once
// Which descriptors are open just above the lowest free one: the fuzz entries look before
// and after a reader ran, to find a file it left open (readers open one file at a time).
#include <fcntl.h>
#include <unistd.h>

struct DescriptorWindow {
    static constexpr int kSize = 8;
    int first = 0;
    bool open[kSize] = {};
};

inline DescriptorWindow LookAtDescriptors(int first) {
    DescriptorWindow window;
    window.first = first;
    for (int i = 0; i < DescriptorWindow::kSize; ++i) window.open[i] = fcntl(first + i, F_GETFD) != -1;
    return window;
}

inline DescriptorWindow LookAtFreeDescriptors() {
    const int fd = dup(0);
    if (fd >= 0) close(fd);
    return LookAtDescriptors(fd < 0 ? 0 : fd);
}
