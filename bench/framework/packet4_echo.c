/* The floor of a port program: sends every {packet,4} frame back unchanged. */
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

/* Moves exactly length bytes, resuming after short reads or writes; returns 0 on error or end of
   input (n <= 0), 1 once all bytes are moved. */
static int transfer(int fd, unsigned char* buffer, size_t length, int writing)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = writing ? write(fd, buffer + done, length - done)
                            : read(fd, buffer + done, length - done);
        if (n <= 0)
            return 0;
        done += (size_t)n;
    }
    return 1;
}

int main(void)
{
    unsigned char head[4];
    unsigned char* body = NULL;
    size_t capacity = 0;
    while (transfer(0, head, 4, 0)) {
        /* The length is big-endian: bytes 00 00 01 00 give 256. */
        size_t length =
            ((size_t)head[0] << 24) | ((size_t)head[1] << 16) | ((size_t)head[2] << 8) | head[3];
        /* A zero-length frame ends the loop and the program. */
        if (length == 0)
            break;
        /* The body buffer only grows and is reused, so frames no larger than an earlier one
           allocate nothing. */
        if (length > capacity) {
            unsigned char* grown = realloc(body, length);
            if (!grown)
                break;
            body = grown;
            capacity = length;
        }
        /* The header is echoed from head unchanged, followed by the body. */
        if (!transfer(0, body, length, 0) || !transfer(1, head, 4, 1) ||
            !transfer(1, body, length, 1))
            break;
    }
    free(body);
    return 0;
}
