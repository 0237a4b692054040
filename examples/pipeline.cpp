// A pipeline of two children, as a shell runs `printf ... | sort`: the
// first child's standard output becomes the second child's standard input,
// and the second's output is collected here.
#include "core/str/utf8.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/process.hpp"
#include "zeph/rt/entry.hpp"

namespace {

using zeph::process::Child;
using zeph::process::Command;
using zeph::process::ExitStatus;
using zeph::process::Output;
using zeph::process::Stdio;

zeph::io::Result<void> run() {
    Command producer("printf");
    producer.args({"%s\n", "pear", "apple", "fig"}).stdout_(Stdio::piped());
    Child first = ZEPH_TRY(producer.spawn());

    // The pipe's reading end moves into the second command; this process
    // keeps no copy, so sort sees the end of its input when printf exits.
    Command consumer("sort");
    consumer.stdin_(Stdio::from(first.stdout_.take().unwrap()));
    Output sorted = ZEPH_TRY(consumer.output());
    ExitStatus printed = ZEPH_TRY(first.wait());

    zeph::io::println<"printf: {}, sort: {}">(printed, sorted.status);
    zeph::io::print<"{}">(core::str::from_utf8(sorted.stdout_.as_slice()).unwrap());
    return core::Ok();
}

}  // namespace

ZEPH_MAIN(run)
