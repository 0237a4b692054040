// The program's main function.
//
// A program built against the library defines
//
//     int zeph_main();
//
// in place of `main`: the library's start object supplies the C `main`, which
// prepares the runtime, calls zeph_main and returns its result as the exit
// status.
#pragma once

int zeph_main();
