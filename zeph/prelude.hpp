// Short names in namespace zeph for the everyday types and functions, beside
// their full names (which stay as they are):
//
//     zeph::Vec<zeph::String> words;
//     zeph::BTreeMap<zeph::String, int> counts;
//     zeph::Mutex<int> total(0);
//     auto worker = zeph::thread::spawn([&] { *total.lock().unwrap() += 1; });
//     zeph::println<"{} words">(words.len());
//
// zeph.hpp includes this header with every other public one.
#pragma once

#include "alloc/borrow/cow.hpp"
#include "alloc/boxed.hpp"
#include "alloc/collections/btree/map.hpp"
#include "alloc/collections/btree/set.hpp"
#include "alloc/ffi/c_str.hpp"
#include "alloc/fmt.hpp"
#include "alloc/slice.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/ffi/c_str.hpp"
#include "core/meta.hpp"
#include "core/num/convert.hpp"
#include "core/num/dec2flt/dec2flt.hpp"
#include "core/num/parse_int.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "core/str/traits.hpp"
#include "core/time/duration.hpp"
#include "zeph/collections/hash/map.hpp"
#include "zeph/collections/hash/set.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/fs.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/net/tcp.hpp"
#include "zeph/net/udp.hpp"
#include "zeph/panic.hpp"
#include "zeph/path.hpp"
#include "zeph/process.hpp"
#include "zeph/sync/barrier.hpp"
#include "zeph/sync/condvar.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/sync/once.hpp"
#include "zeph/sync/once_lock.hpp"
#include "zeph/sync/rwlock.hpp"
#include "zeph/thread/builder.hpp"
#include "zeph/thread/thread.hpp"
#include "zeph/time.hpp"

namespace zeph {

// Values and views.
using ::core::Err;
using ::core::None;
using ::core::Ok;
using ::core::Option;
using ::core::Result;
using ::core::Slice;
using ::core::Some;
using ::core::Str;
using ::core::str::parse;
using ::core::time::Duration;
// Moving and forwarding (std::move's and std::forward's places).
using ::core::forward;
using ::core::move;

// Owned text and containers.
using ::alloc::borrow::Cow;
using ::alloc::boxed::Box;
using ::alloc::collections::btree::BTreeMap;
using ::alloc::collections::btree::BTreeSet;
using ::alloc::ffi::c_str::CString;
using ::alloc::fmt::format;
using ::alloc::slice::sort;
using ::alloc::string::String;
using ::alloc::vec::Vec;
using ::core::ffi::c_str::CStr;
using ::zeph::collections::HashMap;
using ::zeph::collections::HashSet;

// The operating system.
using ::zeph::ffi::OsStr;
using ::zeph::ffi::OsString;
using ::zeph::fs::File;
using ::zeph::io::eprint;
using ::zeph::io::eprintln;
using ::zeph::io::print;
using ::zeph::io::println;
using ::zeph::net::TcpListener;
using ::zeph::net::TcpStream;
using ::zeph::net::UdpSocket;
using ::zeph::panic::catch_unwind;
using ::zeph::path::Path;
using ::zeph::path::PathBuf;
using ::zeph::process::Command;
using ::zeph::process::ExitCode;
using ::zeph::time::Instant;
using ::zeph::time::SystemTime;

// Threads and locks (zeph::thread::spawn is a short name already).
using ::zeph::sync::Barrier;
using ::zeph::sync::Condvar;
using ::zeph::sync::LazyLock;
using ::zeph::sync::Mutex;
using ::zeph::sync::Once;
using ::zeph::sync::OnceLock;
using ::zeph::sync::RwLock;

}  // namespace zeph
