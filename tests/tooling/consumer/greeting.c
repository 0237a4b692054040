/* C in the same target: compiled against musl's headers by zeph::zeph. */
#include <stdio.h>

const char* consumer_greeting(void);

const char* consumer_greeting(void) {
    static char text[32];
    snprintf(text, sizeof text, "built with %s", "find_package");
    return text;
}
