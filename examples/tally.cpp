// Tallies NAME=AMOUNT arguments, as a first program would: the umbrella
// header and the short names, a plain `main`, string keys in a BTreeMap,
// amounts parsed as f64 and the C library's <cmath> and <cstdio>.
//
//     $ tally apple=2.5 fig=1 apple=0.5 pear=x
//     skipped "pear=x": invalid float literal
//     apple: 2 item(s), 3.00
//     fig: 1 item(s), 1.00
//     total 4.00, root mean square 1.58
#include <cmath>
#include <cstdio>

#include "zeph.hpp"

int main() {
    zeph::BTreeMap<zeph::String, int> counts;
    zeph::BTreeMap<zeph::String, double> sums;
    double total = 0, squares = 0;
    int items = 0;

    zeph::env::Args args = zeph::env::args();
    (void)args.next();  // the program's name
    for (const zeph::String& arg : args) {
        zeph::Option<core::str::Halves> pair = core::str::split_once(arg.as_str(), '=');
        if (pair.is_none()) {
            zeph::eprintln<"skipped {:?}: not NAME=AMOUNT">(arg);
            continue;
        }
        const zeph::Str name = pair.unwrap().first, amount_text = pair.unwrap().second;
        zeph::Result<double, core::num::dec2flt::ParseFloatError> amount = zeph::parse<double>(amount_text);
        if (amount.is_err()) {
            zeph::eprintln<"skipped {:?}: {}">(arg, amount.unwrap_err());
            continue;
        }
        const double value = amount.unwrap();
        counts.entry(zeph::String::from(name)).or_insert(0) += 1;
        sums.entry(zeph::String::from(name)).or_insert(0.0) += value;
        total += value;
        squares += value * value;
        items += 1;
    }

    for (auto entry : counts) {
        const double sum = sums.get(entry.key.as_str()).unwrap();
        zeph::println<"{}: {} item(s), {:.2}">(entry.key, entry.value, sum);
    }
    // The C library formats the summary line.
    char summary[64];
    std::snprintf(summary, sizeof summary, "total %.2f, root mean square %.2f", total,
                  items == 0 ? 0.0 : std::sqrt(squares / items));
    zeph::println<"{}">(zeph::Str::from_c_str(summary));
    return items == 0 ? 1 : 0;
}
