#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Platform/FileDescriptor.h"

namespace fernlatch::platform {
namespace {

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

bool isOpenInTheProcess(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptorTests, WritesAllReadsFullAndStopsAtTheEnd) {
    Pipe pipe = makePipe();
    const Bytes bytes = toBytes("twelve bytes");
    EXPECT_EQ(pipe.write.writeAll(bytes), 0);
    EXPECT_EQ(pipe.write.close(), 0);
    Bytes first(5);
    EXPECT_EQ(pipe.read.readFull(first), 5);
    EXPECT_EQ(asText(first), "twelv");
    Bytes rest(100);
    EXPECT_EQ(pipe.read.readFull(rest), 7) << "less than asked only at the end";
    EXPECT_EQ(pipe.read.readFull(rest), 0);
}

TEST(FileDescriptorTests, OneOwnerClosesOnceAndReportsFailuresAsErrno) {
    Pipe pipe = makePipe();
    const int fd = pipe.write.get();
    FileDescriptor moved = std::move(pipe.write);
    EXPECT_FALSE(pipe.write.isOpen());
    EXPECT_EQ(pipe.write.close(), 0) << "closing what is not open does nothing";
    EXPECT_TRUE(isOpenInTheProcess(fd));
    { FileDescriptor last = std::move(moved); }
    EXPECT_FALSE(isOpenInTheProcess(fd)) << "the destructor closed it";

    // The system's errno comes back as it is.
    Pipe other = makePipe();
    Bytes buffer(1);
    EXPECT_EQ(other.write.readFull(buffer), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(FileDescriptor().writeAll(toBytes("x")), EBADF);
}

}  // namespace
}  // namespace fernlatch::platform
