// io-floor: the least a program can do with a configuration stream: read
// the file IN whole in one read and write its bytes to OUT in one write, as
// romswap reads TOP and writes its output, without looking at a byte. The
// benchmark times romswap against it: what is left is romswap's own work.
//
//   io-floor IN OUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: io-floor IN OUT\n", stderr);
        return 1;
    }
    const int in = open(argv[1], O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(in, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(in);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (got != bytes.size() || out < 0) {
        std::perror(argv[2]);
        return 1;
    }
    for (std::size_t put = 0; put < got;) {
        const ssize_t n = write(out, bytes.data() + put, got - put);
        if (n <= 0) {
            std::perror(argv[2]);
            return 1;
        }
        put += static_cast<std::size_t>(n);
    }
    return close(out) == 0 ? 0 : 1;
}
