/*
 * Parses three decimal numbers with one byte of lookahead, so the byte that ends the last one is
 * already consumed.
 */
#include "PnmHeader.h"

#include <climits>

PnmHeader ReadPnmHeader(ByteReader& in)
{
    PnmHeader header;
    std::int64_t* const numbers[] = {&header.width, &header.height, &header.maxValue};
    int c = in.Next();
    for (std::int64_t* number : numbers) {
        for (;;) {
            while (c == ' ' || (c >= '\t' && c <= '\r')) {
                c = in.Next();
            }
            if (c != '#') {
                break;
            }
            while (c >= 0 && c != '\n' && c != '\r') {
                c = in.Next();
            }
        }
        while (c >= '0' && c <= '9') {
            *number = *number * 10 + (c - '0');
            // Tested after each digit, so the 64-bit value never exceeds INT_MAX * 10 + 9.
            if (*number > INT_MAX) {
                header.overflow = true;
                return header;
            }
            c = in.Next();
        }
    }
    // Also true when the file stops right after the last digit.
    header.endsInside = c < 0;
    return header;
}
