// C++ names of the Itanium ABI ("_Z..."), printed the way C++ tools print
// them: "void ns::f<int>(char const*) const", "vtable for A",
// "f() [clone .cold]".
//
// Parsing builds a small tree in a fixed arena on the stack (no
// allocation); a name that does not fit, is malformed, or uses a form
// this parser does not know is not recognized and prints as it is.
// Printing walks the tree with a list of pending declarator modifiers
// (pointers, references, qualifiers, array bounds and function
// parameters print around the name, inside out), resolving template
// parameters against the templates being printed. Printing runs once
// without a sink first: a name whose template parameters cannot be
// resolved prints as it is instead of half printed. Depth and steps are
// bounded, so shared substitutions cannot make printing explode beyond the
// output limit of the caller.
#include "backtrace/demangle/internal/out.hpp"
#include "backtrace/demangle/internal/schemes.hpp"

namespace zeph::stacktrace::demangle::internal::cpp {
namespace {

using core::Str;
using core::u16;
using core::u32;
using core::u8;
using core::usize;

// These limits fix the size of a Parser. With 12 bytes per Node the arena takes 2048 * 12 = 24576
// bytes and the substitution table 512 * 4 = 2048, all on the stack of recognize or print, so
// raising them costs stack in each call.
constexpr usize MAX_NODES = 2048;
constexpr usize MAX_SUBS = 512;
// Used by the parser's recursion guard and by Printer::comp, which keep separate counts. Raising
// it deepens the native recursion of both.
constexpr usize MAX_DEPTH = 256;
// Counts the calls of Printer::comp and the branching steps of find_pack over the life of one
// Printer. Depth alone does not bound the work: a type that mentions an earlier type twice doubles
// the output while nesting only a little deeper.
constexpr usize MAX_STEPS = 200000;

// Says how the a and b of a Node are read. Where a note does not call them an offset, length,
// number or index, they are indices of other nodes, and 0 stands for no node. A new kind needs a
// case in Printer::comp, and in find_pack if its children must not be searched in the default way.
enum Kind : u8 {
    K_NONE,
    K_NAME,      // a: offset, b: length of the text in the symbol
    K_TEXT,      // a: index in TEXTS
    K_QUAL,      // a::b
    K_LOCAL,     // a::b, a is a function
    K_TYPED,     // a: name, b: its function type
    K_TEMPLATE,  // a<b>
    K_TPARAM,    // a: index
    K_FPARAM,    // a: index (0: this)
    K_CTOR,      // a: class name
    K_DTOR,      // a: class name
    K_SPECIAL,   // aux: index in SPECIALS, a: what it is for
    K_CVTABLE,   // construction vtable: a: base, b: derived
    K_CLONE,     // a: encoding, b: suffix name
    K_RESTRICT,  // cv-qualifiers of a type: a: the type
    K_VOLATILE,
    K_CONST,
    K_RESTRICT_THIS,  // of a member function
    K_VOLATILE_THIS,
    K_CONST_THIS,
    K_REF_THIS,  // ref-qualifiers of a member function
    K_RREF_THIS,
    K_VENDOR_QUAL,  // a: type, b: qualifier
    K_POINTER,
    K_REF,
    K_RREF,
    K_COMPLEX,
    K_IMAGINARY,
    K_BUILTIN,       // aux: index in BUILTINS
    K_VENDOR_TYPE,   // a: name
    K_FUNC_TYPE,     // a: return type (0: none), b: parameters
    K_ARRAY,         // a: dimension (0: none), b: element type
    K_PTRMEM,        // a: class, b: member type
    K_VECTOR,        // a: dimension, b: element type
    K_ARGLIST,       // a: item (0: none), b: next
    K_TARGLIST,      // the same for template arguments (and packs)
    K_OPERATOR,      // aux: index in OPERATORS
    K_EXT_OPERATOR,  // a: name
    K_CONVERSION,    // a: type
    K_CAST,          // a: type
    K_NULLARY,       // a: operator
    K_UNARY,         // a: operator, b: operand
    K_BINARY,        // a: operator, b: K_BINARY_ARGS
    K_BINARY_ARGS,
    K_TRINARY,       // a: operator, b: K_TRINARY_ARG1
    K_TRINARY_ARG1,  // a: first, b: K_TRINARY_ARG2
    K_TRINARY_ARG2,  // a: second, b: third
    K_LITERAL,       // a: type, b: value name
    K_LITERAL_NEG,
    K_DECLTYPE,        // a: expression
    K_PACK_EXPANSION,  // a: pattern
    K_LAMBDA,          // a: parameters, b: number
    K_UNNAMED,         // b: number
    K_TAGGED,          // a: name, b: tag
    K_DEFAULT_ARG,     // a: name, b: number
    K_INIT_LIST,       // a: type (0: none), b: list
    K_NUMBER,          // a: value
    K_SUFFIX_ARGS,     // postfix ++/--: a: operand
};

// Children are indices into the parser's arena instead of pointers, which keeps a node small and
// lets several parents share one child through substitutions. The tree is therefore a graph:
// changing a node changes it everywhere it is used.
struct Node {
    u8 kind;
    u8 aux;
    u16 pad;
    u32 a;
    u32 b;
};

// ------------------------------------------------------------------ tables

enum Text : u8 {
    // The order is that of TEXTS: a K_TEXT node stores this value in its a, and the printer uses
    // it as the index. A new entry goes into both at the same position.
    T_STD,
    T_ANON_NS,
    T_STRING_LITERAL,
    T_AUTO,
    T_DECLTYPE_AUTO,
    T_ALLOCATOR,
    T_BASIC_STRING,
    T_STD_ALLOCATOR,
    T_STD_BASIC_STRING,
    T_STD_STRING_FULL,
    T_STD_ISTREAM_FULL,
    T_STD_OSTREAM_FULL,
    T_STD_IOSTREAM_FULL,
    T_BASIC_ISTREAM,
    T_BASIC_OSTREAM,
    T_BASIC_IOSTREAM,
};
// Some library names appear in two forms. The std:: form is what the type prints as, and the short
// form is what a constructor or destructor after it is called, so substitution() picks one of each
// for abbreviations such as Ss.
constexpr Str TEXTS[] = {
    "std",
    "(anonymous namespace)",
    "string literal",
    "auto",
    "decltype(auto)",
    "allocator",
    "basic_string",
    "std::allocator",
    "std::basic_string",
    "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
    "std::basic_istream<char, std::char_traits<char> >",
    "std::basic_ostream<char, std::char_traits<char> >",
    "std::basic_iostream<char, std::char_traits<char> >",
    "basic_istream",
    "basic_ostream",
    "basic_iostream",
};

// Selects how literal() writes a value of the type: as a plain number with its suffix, as true or
// false, in brackets for floating point, or by default after a cast.
enum Print : u8 {
    P_DEFAULT,
    P_INT,
    P_UNSIGNED,
    P_LONG,
    P_UNSIGNED_LONG,
    P_LONG_LONG,
    P_UNSIGNED_LONG_LONG,
    P_BOOL,
    P_FLOAT,
    P_VOID
};
// The empty names further down hold the places of letters that type() does not treat as builtins
// (k, p, q, r, u), so that a letter minus 'a' stays a valid index.
struct Builtin {
    Str name;
    Print print;
};
// Indexed by the letter's distance from 'a', then the two-letter forms.
constexpr Builtin BUILTINS[] = {
    {"signed char", P_DEFAULT},
    {"bool", P_BOOL},
    {"char", P_DEFAULT},
    {"double", P_FLOAT},
    {"long double", P_FLOAT},
    {"float", P_FLOAT},
    {"__float128", P_FLOAT},
    {"unsigned char", P_DEFAULT},
    {"int", P_INT},
    {"unsigned int", P_UNSIGNED},
    {"", P_DEFAULT},
    {"long", P_LONG},
    {"unsigned long", P_UNSIGNED_LONG},
    {"__int128", P_DEFAULT},
    {"unsigned __int128", P_DEFAULT},
    {"", P_DEFAULT},
    {"", P_DEFAULT},
    {"", P_DEFAULT},
    {"short", P_DEFAULT},
    {"unsigned short", P_DEFAULT},
    {"", P_DEFAULT},
    {"void", P_VOID},
    {"wchar_t", P_DEFAULT},
    {"long long", P_LONG_LONG},
    {"unsigned long long", P_UNSIGNED_LONG_LONG},
    {"...", P_DEFAULT},
    // 26..
    {"decimal32", P_DEFAULT},
    {"decimal64", P_DEFAULT},
    {"decimal128", P_DEFAULT},
    {"half", P_FLOAT},
    {"char8_t", P_DEFAULT},
    {"char16_t", P_DEFAULT},
    {"char32_t", P_DEFAULT},
    {"decltype(nullptr)", P_DEFAULT},
    {"_Float16", P_FLOAT},
    {"_Float32", P_FLOAT},
    {"_Float64", P_FLOAT},
    {"_Float128", P_FLOAT},
    {"_Float32x", P_FLOAT},
    {"_Float64x", P_FLOAT},
};
// Positions in BUILTINS of the types spelled with a leading D. They are written by hand, so
// inserting a row above them means moving them too. type() reaches the neighbours by adding to
// them: B_DECIMAL32 + 1 is 27, decimal64.
constexpr u8 B_DECIMAL32 = 26, B_HALF = 29, B_CHAR8 = 30, B_CHAR16 = 31, B_CHAR32 = 32, B_NULLPTR = 33, B_FLOAT16 = 34;

// `args` is the number of operands expression_1 reads after the code. A trailing space in `name`
// separates a word from its operand in an expression; it is cut off when the operator is printed
// as a function name.
struct Operator {
    char code[3];
    Str name;
    u8 args;
};
// Sorted by code for the binary search.
constexpr Operator OPERATORS[] = {
    {"aN", "&=", 2},
    {"aS", "=", 2},
    {"aa", "&&", 2},
    {"ad", "&", 1},
    {"an", "&", 2},
    {"at", "alignof ", 1},
    {"aw", "co_await ", 1},
    {"az", "alignof ", 1},
    {"cc", "const_cast", 2},
    {"cl", "()", 2},
    {"cm", ",", 2},
    {"co", "~", 1},
    {"dV", "/=", 2},
    {"dX", "[...]=", 3},
    {"da", "delete[] ", 1},
    {"dc", "dynamic_cast", 2},
    {"de", "*", 1},
    {"di", "=", 2},
    {"dl", "delete ", 1},
    {"ds", ".*", 2},
    {"dt", ".", 2},
    {"dv", "/", 2},
    {"dx", "]=", 2},
    {"eO", "^=", 2},
    {"eo", "^", 2},
    {"eq", "==", 2},
    {"fL", "...", 3},
    {"fR", "...", 3},
    {"fl", "...", 2},
    {"fr", "...", 2},
    {"ge", ">=", 2},
    {"gs", "::", 1},
    {"gt", ">", 2},
    {"ix", "[]", 2},
    {"lS", "<<=", 2},
    {"le", "<=", 2},
    {"li", "operator\"\" ", 1},
    {"ls", "<<", 2},
    {"lt", "<", 2},
    {"mI", "-=", 2},
    {"mL", "*=", 2},
    {"mi", "-", 2},
    {"ml", "*", 2},
    {"mm", "--", 1},
    {"na", "new[]", 3},
    {"ne", "!=", 2},
    {"ng", "-", 1},
    {"nt", "!", 1},
    {"nw", "new", 3},
    {"oR", "|=", 2},
    {"oo", "||", 2},
    {"or", "|", 2},
    {"pL", "+=", 2},
    {"pl", "+", 2},
    {"pm", "->*", 2},
    {"pp", "++", 1},
    {"ps", "+", 1},
    {"pt", "->", 2},
    {"qu", "?", 3},
    {"rM", "%=", 2},
    {"rS", ">>=", 2},
    {"rc", "reinterpret_cast", 2},
    {"rm", "%", 2},
    {"rs", ">>", 2},
    {"sP", "sizeof...", 1},
    {"sZ", "sizeof...", 1},
    {"sc", "static_cast", 2},
    {"ss", "<=>", 2},
    {"st", "sizeof ", 1},
    {"sz", "sizeof ", 1},
    {"tr", "throw", 0},
    {"tw", "throw ", 1},
};
// The count has to stay within 256, because a K_OPERATOR node keeps its table index in the 8-bit
// aux.
constexpr usize OPERATOR_COUNT = sizeof OPERATORS / sizeof OPERATORS[0];

// Compares exactly two characters, so `code` must have at least two.
bool op_is(const Operator& op, const char* code) { return op.code[0] == code[0] && op.code[1] == code[1]; }

// A K_SPECIAL node keeps this value in aux, and it indexes SPECIALS directly, so both lists must
// stay in the same order.
enum Special : u8 {
    S_VTABLE,
    S_VTT,
    S_TYPEINFO,
    S_TYPEINFO_NAME,
    S_TYPEINFO_FN,
    S_THUNK,
    S_VIRTUAL_THUNK,
    S_COVARIANT_THUNK,
    S_TLS_INIT,
    S_TLS_WRAPPER,
    S_TPARM_OBJ,
    S_GUARD,
    S_HIDDEN_ALIAS,
    S_TRANSACTION_CLONE,
    S_NONTRANSACTION_CLONE,
};
constexpr Str SPECIALS[] = {
    "vtable for ",
    "VTT for ",
    "typeinfo for ",
    "typeinfo name for ",
    "typeinfo fn for ",
    "non-virtual thunk to ",
    "virtual thunk to ",
    "covariant return thunk to ",
    "TLS init function for ",
    "TLS wrapper function for ",
    "template parameter object for ",
    "guard variable for ",
    "hidden alias for ",
    "transaction clone for ",
    "non-transaction clone for ",
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Qualifiers that belong to a member function and not to a type. They print after the parameter
// list, as in "A::f() const", so mod_list holds them back on its first pass.
bool is_fnqual(u8 kind) {
    return kind == K_RESTRICT_THIS || kind == K_VOLATILE_THIS || kind == K_CONST_THIS || kind == K_REF_THIS ||
           kind == K_RREF_THIS;
}

// ------------------------------------------------------------------ parser

class Parser {
public:
    // Keeps a pointer to the characters without copying them. K_NAME nodes are offsets into that
    // text, so it must outlive the parser and any Printer using it. Node 0 is filled in as K_NONE
    // because lookups may touch index 0 after a failure.
    explicit Parser(Str sym) : s_(sym.data()), n_(sym.len()) { nodes_[0] = Node{K_NONE, 0, 0, 0, 0}; }

    // The whole name with its clone suffixes; 0 when it is not one.
    u32 parse_mangled() {
        if (!(n_ >= 2 && s_[0] == '_' && s_[1] == 'Z')) return 0;
        at_ = 2;
        u32 enc = encoding(true);
        if (enc == 0) return 0;
        // Each round takes one clone suffix and wraps the tree so far. In ".isra.0.cold" the first
        // round takes ".isra.0" and the second ".cold", giving "[clone .isra.0] [clone .cold]".
        while (peek() == '.' && (is_lower(peek(1)) || peek(1) == '_' || is_digit(peek(1)))) {
            const usize start = at_;
            // Skips the dot and the first character, both already tested by the loop condition.
            usize end = at_ + 2;
            while (end < n_ && (is_lower(s_[end]) || is_digit(s_[end]) || s_[end] == '_')) ++end;
            // A dot followed by digits still belongs to the same suffix, so ".part.3" is one clone
            // name and not two.
            while (end + 1 < n_ && s_[end] == '.' && is_digit(s_[end + 1])) {
                end += 2;
                while (end < n_ && is_digit(s_[end])) ++end;
            }
            at_ = end;
            const u32 name = make(K_NAME, static_cast<u32>(start), static_cast<u32>(end - start));
            enc = make(K_CLONE, enc, name);
            if (enc == 0) return 0;
        }
        // The whole input has to be used up. Characters left over mean that this is not a name the
        // parser understands.
        if (at_ != n_ || failed_) return 0;
        return enc;
    }

    const Node& node(u32 i) const { return nodes_[i]; }
    Str text(const Node& n) const { return Str(s_ + n.a, n.b); }

private:
    // Reads as '\0' past the end, so callers can look ahead without testing the length first.
    char peek(usize ahead = 0) const { return at_ + ahead < n_ ? s_[at_ + ahead] : '\0'; }
    char next() { return at_ < n_ ? s_[at_++] : '\0'; }
    bool eat(char c) {
        // The length test matters when `c` is '\0': peek() gives the same value at the end, and
        // without the test the position would run past the text.
        if (peek() == c && at_ < n_) {
            ++at_;
            return true;
        }
        return false;
    }

    // Takes the next slot of the arena. Running out sets failed_, which makes every later call
    // return 0 as well, so a caller may build on a failed child and the whole parse still ends in
    // failure.
    u32 make(u8 kind, u32 a = 0, u32 b = 0, u8 aux = 0) {
        if (failed_ || count_ >= MAX_NODES) {
            failed_ = true;
            return 0;
        }
        nodes_[count_] = Node{kind, aux, 0, a, b};
        return static_cast<u32>(count_++);
    }
    // A node of two children, only when both exist (b may be optional).
    u32 make2(u8 kind, u32 a, u32 b) {
        // Only `a` is tested here. A missing `b` that matters is caught by failed_ or by a check
        // in the caller.
        if (a == 0) return 0;
        return make(kind, a, b);
    }
    // Records a candidate for later S_, S0_, S1_ references. These count candidates in the order
    // they were added, so one too many or too few shifts the meaning of every reference after it.
    bool add_sub(u32 node) {
        if (node == 0 || subs_count_ >= MAX_SUBS) {
            failed_ = true;
            return false;
        }
        subs_[subs_count_++] = node;
        return true;
    }

    // Guards the parser's recursion.
    struct Depth {
        // The count goes up even when the limit is passed and the destructor takes it down again,
        // so early returns stay balanced. Callers must test `ok` before recursing further.
        explicit Depth(Parser& p) : p_(p) { ok = ++p_.depth_ <= MAX_DEPTH; }
        ~Depth() { --p_.depth_; }
        Parser& p_;
        bool ok;
    };

    // A non-negative decimal number; -1 when absent or overflowing.
    long number() {
        bool negative = eat('n');
        if (!is_digit(peek())) return -1;
        long v = 0;
        while (is_digit(peek())) {
            v = v * 10 + (next() - '0');
            // Tested after each digit, so a long run of digits stops early and an accepted value
            // fits the 32-bit fields of a node.
            if (v > 0x7fffffff) return -1;
        }
        return negative ? -v : v;
    }
    // "_" is 0, "N_" is N + 1.
    long compact_number() {
        // "_" gives 0, "0_" gives 1 and "5_" gives 6. A negative number is refused, so callers can
        // take any negative result as failure.
        long num;
        if (peek() == '_') {
            num = 0;
        } else if (peek() == 'n') {
            return -1;
        } else {
            num = number();
            if (num < 0) return -1;
            num += 1;
        }
        if (!eat('_')) return -1;
        return num;
    }

    // Parses a function name with its parameter types, a variable's name alone, or one of the
    // special names for tables, thunks and guards.
    u32 encoding(bool top_level) {
        Depth d(*this);
        if (!d.ok) return fail();
        const char c = peek();
        if (c == 'G' || c == 'T') return special_name();
        u32 name = this->name(false);
        if (name == 0) return 0;
        const char p = peek();
        // Nothing follows a variable's name, so it comes back as it is, without a K_TYPED node.
        // 'E' closes an enclosing construct and '.' starts a clone suffix.
        if (p == '\0' || p == 'E' || p == '.') return name;
        // Whether the first type is the return type cannot be seen in the text; it follows from
        // the kind of name. In "_Z1fIiEvT_" the name is a template, so v is the return type and T_
        // the only parameter: "void f<int>(int)".
        u32 ftype = bare_function_type(has_return_type(name));
        if (ftype == 0) return 0;
        if (!top_level && nodes_[name].kind == K_LOCAL && nodes_[ftype].kind == K_FUNC_TYPE) nodes_[ftype].a = 0;
        return make(K_TYPED, name, ftype);
    }

    // Looks at the last component of a qualified name, which is its right child at each level.
    bool is_ctor_dtor_or_conversion(u32 n) const {
        while (true) {
            const Node& x = nodes_[n];
            if (x.kind == K_QUAL || x.kind == K_LOCAL) {
                n = x.b;
                continue;
            }
            return x.kind == K_CTOR || x.kind == K_DTOR || x.kind == K_CONVERSION;
        }
    }
    // Template functions carry their return type in the mangled name and plain functions do not.
    // Constructors, destructors and conversion operators carry none even as templates. Qualifiers
    // of the member function and the enclosing function of a local name are looked through.
    bool has_return_type(u32 n) const {
        while (n != 0) {
            const Node& x = nodes_[n];
            if (x.kind == K_LOCAL) {
                n = x.b;
            } else if (x.kind == K_TEMPLATE) {
                return !is_ctor_dtor_or_conversion(x.a);
            } else if (is_fnqual(x.kind)) {
                n = x.a;
            } else {
                return false;
            }
        }
        return false;
    }

    // Returns 0 so that a caller can write `return fail()`. The flag stays set for the rest of the
    // parse.
    u32 fail() {
        failed_ = true;
        return 0;
    }

    // Skips the offsets of a thunk, which are not printed: "h" number "_" for a fixed one, "v"
    // number "_" number "_" for a virtual one. Passing '\0' reads the kind letter from the text,
    // as the covariant form needs, because it has two offsets each with its own letter.
    bool call_offset(char c) {
        if (c == '\0') c = next();
        if (c == 'h') {
            (void)number();
        } else if (c == 'v') {
            (void)number();
            if (!eat('_')) return false;
            (void)number();
        } else {
            return false;
        }
        return eat('_');
    }

    u32 special(Special which, u32 of) {
        if (of == 0) return 0;
        return make(K_SPECIAL, of, 0, which);
    }

    u32 special_name() {
        if (eat('T')) {
            switch (next()) {
                case 'V': return special(S_VTABLE, type());
                case 'T': return special(S_VTT, type());
                case 'I': return special(S_TYPEINFO, type());
                case 'S': return special(S_TYPEINFO_NAME, type());
                case 'F': return special(S_TYPEINFO_FN, type());
                case 'h':
                    if (!call_offset('h')) return fail();
                    return special(S_THUNK, encoding(false));
                case 'v':
                    if (!call_offset('v')) return fail();
                    return special(S_VIRTUAL_THUNK, encoding(false));
                case 'c':
                    if (!call_offset('\0') || !call_offset('\0')) return fail();
                    return special(S_COVARIANT_THUNK, encoding(false));
                case 'C': {
                    // The derived class comes first in the text but prints last: the node gets
                    // (base, derived) for "construction vtable for base-in-derived". The number
                    // between them is an offset and is dropped.
                    const u32 derived = type();
                    if (derived == 0 || number() < 0 || !eat('_')) return fail();
                    const u32 base = type();
                    if (base == 0) return 0;
                    return make(K_CVTABLE, base, derived);
                }
                case 'H': return special(S_TLS_INIT, name(false));
                case 'W': return special(S_TLS_WRAPPER, name(false));
                case 'A': return special(S_TPARM_OBJ, template_arg());
                default: return fail();
            }
        }
        if (eat('G')) {
            switch (next()) {
                case 'V': return special(S_GUARD, name(false));
                case 'A': return special(S_HIDDEN_ALIAS, encoding(false));
                case 'T':
                    if (next() == 'n') return special(S_NONTRANSACTION_CLONE, encoding(false));
                    return special(S_TRANSACTION_CLONE, encoding(false));
                default: return fail();
            }
        }
        return fail();
    }

    // Handles nested (N), local (Z) and unnamed (U) names, and otherwise a plain name that may
    // start with "St" or a substitution and may have template arguments after it.
    u32 name(bool substable) {
        Depth d(*this);
        if (!d.ok) return fail();
        const char c = peek();
        u32 dc = 0;
        bool subst = false;
        switch (c) {
            case 'N': dc = nested_name(); break;
            case 'Z': dc = local_name(); break;
            case 'U': dc = unqualified_name(0); break;
            default: {
                if (c == 'S' && peek(1) == 't') {
                    at_ += 2;
                    dc = make(K_TEXT, T_STD);
                }
                if (peek() == 'S') {
                    // "St" has already supplied a scope, and a substitution cannot follow one.
                    if (dc != 0) return fail();
                    dc = substitution(false);
                    if (dc == 0) return fail();
                    subst = true;
                }
                if (!subst) dc = unqualified_name(dc);
                if (dc == 0) return fail();
                if (peek() == 'I') {
                    // A template's name becomes a candidate before its arguments are read, since
                    // they may refer back to it. One that came from a substitution is not recorded
                    // a second time.
                    if (!subst && !add_sub(dc)) return 0;
                    dc = make2(K_TEMPLATE, dc, template_args());
                    // Without its argument list the template node would print empty brackets.
                    // After a failed make2, dc is 0 and this reads node 0, whose b is 0, so that
                    // case fails here too.
                    if (nodes_[dc].b == 0) return fail();
                    subst = false;
                }
                break;
            }
        }
        if (dc == 0) return fail();
        if (substable && !subst && !add_sub(dc)) return 0;
        return dc;
    }

    // cv-qualifiers; *head receives the chain's top, and the returned
    // pointer is the slot where the qualified thing goes (0 slot: none).
    u32* cv_qualifiers(u32* head, bool member_fn) {
        // `slot` points at the place where the next node belongs: first the caller's head, then
        // the a of the newest qualifier. "VK" links volatile to const, and the caller stores the
        // qualified thing in const's a. For int this prints "int const volatile", innermost first.
        u32* slot = head;
        u32* start = slot;
        while (true) {
            const char c = peek();
            u8 kind;
            if (c == 'r') {
                kind = member_fn ? K_RESTRICT_THIS : K_RESTRICT;
            } else if (c == 'V') {
                kind = member_fn ? K_VOLATILE_THIS : K_VOLATILE;
            } else if (c == 'K') {
                kind = member_fn ? K_CONST_THIS : K_CONST;
            } else {
                break;
            }
            ++at_;
            const u32 q = make(kind);
            // A null return means the arena is full. With no qualifiers at all the result is
            // `head` itself.
            if (q == 0) return nullptr;
            *slot = q;
            slot = &nodes_[q].a;
        }
        // Before a function type the qualifiers describe the member function, so the chain just
        // built is changed to the _THIS kinds. "M1AKFvvE" then prints "void (A::*)() const", with
        // the const after the parameters.
        if (!member_fn && peek() == 'F') {
            while (start != slot) {
                Node& q = nodes_[*start];
                if (q.kind == K_RESTRICT) q.kind = K_RESTRICT_THIS;
                if (q.kind == K_VOLATILE) q.kind = K_VOLATILE_THIS;
                if (q.kind == K_CONST) q.kind = K_CONST_THIS;
                start = &q.a;
            }
        }
        return slot;
    }

    // Wraps the function type that was just parsed, because here the qualifier follows the
    // parameters. In a nested name it comes before the name, so nested_name() handles it itself.
    u32 ref_qualifier(u32 inner) {
        if (peek() == 'R') {
            ++at_;
            return make(K_REF_THIS, inner);
        }
        if (peek() == 'O') {
            ++at_;
            return make(K_RREF_THIS, inner);
        }
        return inner;
    }

    u32 nested_name() {
        if (!eat('N')) return fail();
        u32 ret = 0;
        u32* slot = cv_qualifiers(&ret, true);
        if (slot == nullptr) return 0;
        // Created before the name exists; its child is filled in below.
        u32 rqual = 0;
        if (peek() == 'R' || peek() == 'O') {
            rqual = make(peek() == 'R' ? K_REF_THIS : K_RREF_THIS);
            ++at_;
        }
        const u32 prefix = this->prefix();
        if (prefix == 0) return fail();
        *slot = prefix;
        if (ret == 0) ret = prefix;
        if (rqual != 0) {
            // The ref-qualifier becomes the outermost node: ref, then const, then the name. The
            // printer puts the name first and walks back outwards, which gives "A::f() const &".
            nodes_[rqual].a = ret;
            ret = rqual;
        }
        if (!eat('E')) return fail();
        return ret;
    }

    // Builds a qualified name from left to right, each component becoming the right side of a
    // K_QUAL around what came before. Each proper prefix is recorded as a substitution candidate
    // on the way.
    u32 prefix() {
        u32 ret = 0;
        while (true) {
            const char c = peek();
            // Only DT and Dt start a decltype here. Any other D is a destructor and goes to
            // unqualified_name.
            if (c == 'D' && (peek(1) == 'T' || peek(1) == 't')) {
                if (ret != 0) return fail();
                ret = type();
            } else if (c == 'I') {
                if (ret == 0) return fail();
                const u32 args = template_args();
                if (args == 0) return fail();
                ret = make(K_TEMPLATE, ret, args);
            } else if (c == 'T') {
                if (ret != 0) return fail();
                ret = template_param();
            } else if (c == 'M') {
                // The marker M, for a data member whose initializer holds a closure, adds nothing
                // to the printed name.
                ++at_;
                continue;
            } else if (c == 'S') {
                if (ret != 0) return fail();
                ret = substitution(true);
                if (ret == 0) return fail();
                // Goes round again without add_sub, since a substitution is already in the table
                // or is a standard abbreviation. As the E test is skipped too, another component
                // has to follow.
                continue;
            } else {
                ret = unqualified_name(ret);
            }
            if (ret == 0 || failed_) return fail();
            // The complete name is not recorded here; type() does that when the name is used as a
            // type. In "_Z1fN1a1bES0_" the prefix a is candidate 0 (S_) and a::b becomes candidate
            // 1 (S0_), so the result is "f(a::b, a::b)".
            if (peek() == 'E') break;
            if (!add_sub(ret)) return 0;
        }
        return ret;
    }

    // Reads a length and that many characters, as in "3foo". The node stores only the offset and
    // length.
    u32 source_name() {
        const long len = number();
        // The length is compared with what is left of the text, so a K_NAME node cannot reach past
        // the end. A length of 0 or a missing number fails.
        if (len <= 0 || static_cast<usize>(len) > n_ - at_) return fail();
        const usize start = at_;
        at_ += static_cast<usize>(len);
        u32 ret;
        const char* p = s_ + start;
        // GCC names an anonymous namespace "_GLOBAL_", one of three separators, then N and more.
        // The test for at least 10 characters keeps the comparison inside the name.
        if (len >= 10 && __builtin_memcmp(p, "_GLOBAL_", 8) == 0 && (p[8] == '.' || p[8] == '_' || p[8] == '$') &&
            p[9] == 'N') {
            ret = make(K_TEXT, T_ANON_NS);
        } else {
            ret = make(K_NAME, static_cast<u32>(start), static_cast<u32>(len));
        }
        // Remembered because a constructor or destructor is encoded without a name: in "N1A1BC1E"
        // the C1 takes B from here.
        last_name_ = ret;
        return ret;
    }

    // Skips the number that tells apart equal names in one function: "_3", or "__12_" from 10 on.
    // Absence is fine. It does not appear in the output.
    bool discriminator() {
        if (peek() != '_') return true;
        ++at_;
        int underscores = 1;
        if (peek() == '_') {
            ++underscores;
            ++at_;
        }
        const long d = number();
        if (d < 0) return false;
        if (underscores > 1 && d >= 10) return eat('_');
        return true;
    }

    // Parses one component: an identifier, operator, constructor, destructor, lambda or unnamed
    // type, with its ABI tags. A nonzero `scope` becomes the left side of a K_QUAL around the
    // result.
    u32 unqualified_name(u32 scope) {
        Depth d(*this);
        if (!d.ok) return fail();
        const char c = peek();
        u32 ret = 0;
        if (is_digit(c)) {
            ret = source_name();
        } else if (is_lower(c)) {
            // "on" marks an operator's name inside an expression. Clearing the flag while it is
            // read makes "cv" come out as a conversion operator and not as a cast. The old value
            // returns afterwards.
            const bool was_expression = is_expression_;
            if (c == 'o' && peek(1) == 'n') {
                at_ += 2;
                is_expression_ = false;
            }
            ret = operator_name();
            is_expression_ = was_expression;
            // A literal operator is followed by its suffix, so it is stored as a unary operator
            // with that identifier as the operand and prints as operator"" _km.
            if (ret != 0 && nodes_[ret].kind == K_OPERATOR && op_is(OPERATORS[nodes_[ret].aux], "li"))
                ret = make2(K_UNARY, ret, source_name());
        } else if (c == 'C' || c == 'D') {
            ret = ctor_dtor_name();
        } else if (c == 'L') {
            // The L marks a name with internal linkage; it is skipped and an optional
            // discriminator follows the name.
            ++at_;
            ret = source_name();
            if (ret == 0 || !discriminator()) return fail();
        } else if (c == 'U') {
            if (peek(1) == 'l') {
                ret = lambda();
            } else if (peek(1) == 't') {
                at_ += 2;
                const long num = compact_number();
                if (num < 0) return fail();
                ret = make(K_UNNAMED, 0, static_cast<u32>(num));
                // An unnamed type is recorded as a candidate as soon as it is read.
                if (!add_sub(ret)) return 0;
            } else {
                return fail();
            }
        } else {
            return fail();
        }
        if (ret == 0) return fail();
        // A tag's name is not the name a constructor takes.
        const u32 hold_last = last_name_;
        // Each B adds one tag, and tags nest outwards: "3fooB5cxx11" prints "foo[abi:cxx11]".
        while (peek() == 'B') {
            ++at_;
            const u32 tag = source_name();
            if (tag == 0) return fail();
            ret = make(K_TAGGED, ret, tag);
        }
        last_name_ = hold_last;
        if (scope != 0) ret = make(K_QUAL, scope, ret);
        return ret;
    }

    // Takes the two-letter code and returns an operator, a vendor operator, or the conversion or
    // cast that "cv" stands for.
    u32 operator_name() {
        const char c1 = next();
        const char c2 = next();
        // "v" and a digit introduce a vendor's operator. The digit is its operand count; it is
        // consumed and not kept.
        if (c1 == 'v' && is_digit(c2)) return make2(K_EXT_OPERATOR, source_name(), 0);
        if (c1 == 'c' && c2 == 'v') {
            const bool was_conversion = is_conversion_;
            // "cv" names a conversion operator outside expressions and a cast inside them. The
            // flag is on while the target type is read, because type() then leaves template
            // arguments after a parameter to the operator. The node kind is chosen from it before
            // it is restored.
            is_conversion_ = !is_expression_;
            const u32 t = type();
            const u32 res = make2(is_conversion_ ? K_CONVERSION : K_CAST, t, 0);
            is_conversion_ = was_conversion;
            return res;
        }
        // Finds the code by halving the table. The order is that of the character codes, so
        // capitals come before small letters: "aS" stands before "aa". An entry out of order could
        // be missed.
        usize lo = 0, hi = OPERATOR_COUNT;
        while (lo < hi) {
            const usize mid = lo + (hi - lo) / 2;
            const Operator& op = OPERATORS[mid];
            if (op.code[0] == c1 && op.code[1] == c2) return make(K_OPERATOR, 0, 0, static_cast<u8>(mid));
            if (c1 < op.code[0] || (c1 == op.code[0] && c2 < op.code[1])) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return fail();
    }

    u32 ctor_dtor_name() {
        const u32 last = last_name_;
        // Without an earlier name there is nothing to call the constructor or destructor.
        if (last == 0) return fail();
        if (peek() == 'C') {
            bool inheriting = false;
            // Moves onto the I, so that the digit is again the next character and both forms share
            // the lines below.
            if (peek(1) == 'I') {
                inheriting = true;
                ++at_;
            }
            const char k = peek(1);
            if (k < '1' || k > '5') return fail();
            at_ += 2;
            // An inheriting constructor takes the name of the base class
            // it comes from (the last name of that type).
            u32 name = last;
            if (inheriting) {
                if (type() == 0) return fail();
                name = last_name_;
                last_name_ = last;
            }
            return make(K_CTOR, name);
        }
        const char k = peek(1);
        if (!(k == '0' || k == '1' || k == '2' || k == '4' || k == '5')) return fail();
        at_ += 2;
        return make(K_DTOR, last);
    }

    // The parameter list and number identify the closure. The stored number is zero based: "UlvE_"
    // holds 0 and prints "{lambda()#1}".
    u32 lambda() {
        at_ += 2;  // "Ul"
        const u32 params = parmlist();
        if (params == 0 || !eat('E')) return fail();
        const long num = compact_number();
        if (num < 0) return fail();
        return make(K_LAMBDA, params, static_cast<u32>(num));
    }

    // An entity inside a function: Z, the function's encoding, E, then the entity. The node keeps
    // the function on the left and the entity on the right, printed as "f()::x".
    u32 local_name() {
        if (!eat('Z')) return fail();
        const u32 function = encoding(false);
        if (function == 0 || !eat('E')) return fail();
        u32 entity;
        // An s stands for a string literal, which has no name of its own.
        if (eat('s')) {
            if (!discriminator()) return fail();
            entity = make(K_TEXT, T_STRING_LITERAL);
        } else {
            long num = -1;
            // A d means that the entity sits in a default argument. The number is read before the
            // name, but the node is wrapped around the entity only at the end, after its kind has
            // been looked at.
            if (eat('d')) {
                num = compact_number();
                if (num < 0) return fail();
            }
            entity = name(false);
            if (entity == 0) return fail();
            const u8 k = nodes_[entity].kind;
            // Lambdas and unnamed types carry their own number, so no discriminator is read after
            // them.
            if (k != K_LAMBDA && k != K_UNNAMED && !discriminator()) return fail();
            if (num >= 0) entity = make(K_DEFAULT_ARG, entity, static_cast<u32>(num));
        }
        // The containing function's return type would read as this
        // entity's.
        if (nodes_[function].kind == K_TYPED && nodes_[nodes_[function].b].kind == K_FUNC_TYPE)
            nodes_[nodes_[function].b].a = 0;
        return make2(K_LOCAL, function, entity);
    }

    u32 substitution(bool prefix) {
        if (!eat('S')) return fail();
        const char c = next();
        // A back reference is a base 36 number with digits and capitals, shifted by one: "S_" is
        // 0, "S0_" is 1, "SA_" is 11 and "S10_" is 1 * 36 + 0 + 1 = 37.
        if (c == '_' || is_digit(c) || is_upper(c)) {
            u32 id = 0;
            if (c != '_') {
                char d = c;
                do {
                    u32 v;
                    if (is_digit(d)) {
                        v = static_cast<u32>(d - '0');
                    } else if (is_upper(d)) {
                        v = static_cast<u32>(d - 'A' + 10);
                    } else {
                        return fail();
                    }
                    // Stops before the multiplication could wrap: 0xffffff * 36 + 35 still fits in
                    // 32 bits.
                    if (id > 0xffffff) return fail();
                    id = id * 36 + v;
                    d = next();
                } while (d != '_');
                ++id;
            }
            // Only candidates that were already recorded can be named.
            if (id >= subs_count_) return fail();
            return subs_[id];
        }
        (void)prefix;  // c++filt's style prints every abbreviation in full.
        u32 dc;
        switch (c) {
            case 't': dc = make(K_TEXT, T_STD); break;
            case 'a':
                // The short name is remembered for a constructor or destructor that follows, while
                // the returned node prints in full. After "Ss" a C1 prints as "basic_string", not
                // as the whole template type.
                last_name_ = make(K_TEXT, T_ALLOCATOR);
                dc = make(K_TEXT, T_STD_ALLOCATOR);
                break;
            case 'b':
                last_name_ = make(K_TEXT, T_BASIC_STRING);
                dc = make(K_TEXT, T_STD_BASIC_STRING);
                break;
            case 's':
                last_name_ = make(K_TEXT, T_BASIC_STRING);
                dc = make(K_TEXT, T_STD_STRING_FULL);
                break;
            case 'i':
                last_name_ = make(K_TEXT, T_BASIC_ISTREAM);
                dc = make(K_TEXT, T_STD_ISTREAM_FULL);
                break;
            case 'o':
                last_name_ = make(K_TEXT, T_BASIC_OSTREAM);
                dc = make(K_TEXT, T_STD_OSTREAM_FULL);
                break;
            case 'd':
                last_name_ = make(K_TEXT, T_BASIC_IOSTREAM);
                dc = make(K_TEXT, T_STD_IOSTREAM_FULL);
                break;
            default: return fail();
        }
        // ABI tags make a new entity out of the abbreviation, so the tagged form is recorded as a
        // candidate, which the plain abbreviation is not.
        if (peek() == 'B') {
            while (peek() == 'B') {
                ++at_;
                const u32 tag = source_name();
                if (tag == 0) return fail();
                dc = make(K_TAGGED, dc, tag);
            }
            if (!add_sub(dc)) return 0;
        }
        return dc;
    }

    // Stores only the position, "T_" as 0 and "T0_" as 1. Which argument it means is settled while
    // printing, from the template in effect there.
    u32 template_param() {
        if (!eat('T')) return fail();
        const long num = compact_number();
        if (num < 0) return fail();
        return make(K_TPARAM, static_cast<u32>(num));
    }

    // Used for a template's arguments (I) and for an argument pack inside them (J). Both give a
    // chain of K_TARGLIST cells, so a pack is an argument whose own kind is K_TARGLIST; find_pack
    // recognizes it by that.
    u32 template_args() {
        // Class names inside the arguments must not become the constructor's name: in "N1AI1BEC1E"
        // the C1 still means A. Both successful exits put the old name back.
        const u32 hold_last = last_name_;
        if (!eat('I') && !eat('J')) return fail();
        // An empty list is one cell without an item and not 0, since 0 means failure here.
        // pack_length counts such a cell as 0.
        if (eat('E')) {
            last_name_ = hold_last;
            return make(K_TARGLIST);
        }
        u32 head = 0;
        u32* slot = &head;
        while (true) {
            const u32 arg = template_arg();
            if (arg == 0) return fail();
            const u32 cell = make(K_TARGLIST, arg);
            if (cell == 0) return 0;
            *slot = cell;
            slot = &nodes_[cell].b;
            if (eat('E')) break;
            if (at_ >= n_) return fail();
        }
        last_name_ = hold_last;
        return head;
    }

    u32 template_arg() {
        Depth d(*this);
        if (!d.ok) return fail();
        switch (peek()) {
            case 'X': {
                ++at_;
                const u32 e = expression();
                if (e == 0 || !eat('E')) return fail();
                return e;
            }
            case 'L': return expr_primary();
            case 'I':
            case 'J': return template_args();
            default: return type();
        }
    }

    // Sets the flag that makes "cv" a cast, and puts the old value back because expressions and
    // types nest in each other. Code already inside an expression calls expression_1 directly.
    u32 expression() {
        const bool was = is_expression_;
        is_expression_ = true;
        const u32 e = expression_1();
        is_expression_ = was;
        return e;
    }

    // Reads expressions up to the terminator into a chain of K_ARGLIST cells. As with template
    // arguments, an empty list is a single cell without an item.
    u32 exprlist(char terminator) {
        if (eat(terminator)) return make(K_ARGLIST);
        u32 head = 0;
        u32* slot = &head;
        while (true) {
            const u32 arg = expression_1();
            if (arg == 0) return fail();
            const u32 cell = make(K_ARGLIST, arg);
            if (cell == 0) return 0;
            *slot = cell;
            slot = &nodes_[cell].b;
            if (eat(terminator)) break;
            if (at_ >= n_) return fail();
        }
        return head;
    }

    u32 expr_primary() {
        if (!eat('L')) return fail();
        u32 ret;
        if (peek() == '_' || peek() == 'Z') {
            if (eat('_') && !eat('Z')) return fail();
            if (peek() == 'Z') ++at_;
            ret = encoding(false);
        } else {
            const u32 t = type();
            if (t == 0) return fail();
            // A null pointer literal without a value is represented by its type alone and prints
            // as "decltype(nullptr)".
            if (nodes_[t].kind == K_BUILTIN && nodes_[t].aux == B_NULLPTR && peek() == 'E') {
                ++at_;
                return t;
            }
            u8 kind = K_LITERAL;
            if (eat('n')) kind = K_LITERAL_NEG;
            const usize start = at_;
            // The value is kept as the raw characters up to E, without being interpreted. How they
            // are shown depends on the type and is decided in Printer::literal.
            while (peek() != 'E') {
                if (at_ >= n_) return fail();
                ++at_;
            }
            const u32 value = make(K_NAME, static_cast<u32>(start), static_cast<u32>(at_ - start));
            ret = make(kind, t, value);
        }
        if (ret == 0 || !eat('E')) return fail();
        return ret;
    }

    // Parses one expression in prefix form: the operator comes first and says how many operands
    // follow. Literals, parameters, names and a few special codes are dealt with before the
    // operator table is consulted.
    u32 expression_1() {
        Depth d(*this);
        if (!d.ok) return fail();
        const char c = peek();
        if (c == 'L') return expr_primary();
        if (c == 'T') return template_param();
        // "sr" is a name looked up in a type: the type, the name, and perhaps template arguments
        // that belong to the name. "srT_5value" becomes a K_QUAL of the parameter and "value".
        if (c == 's' && peek(1) == 'r') {
            at_ += 2;
            const u32 t = type();
            const u32 n = unqualified_name(0);
            if (t == 0 || n == 0) return fail();
            if (peek() != 'I') return make(K_QUAL, t, n);
            return make(K_QUAL, t, make2(K_TEMPLATE, n, template_args()));
        }
        // "sp" expands the pack in the pattern that follows, the same node that Dp builds for
        // types.
        if (c == 's' && peek(1) == 'p') {
            at_ += 2;
            return make2(K_PACK_EXPANSION, expression_1(), 0);
        }
        if (c == 'f' && peek(1) == 'p') {
            at_ += 2;
            long index;
            if (eat('T')) {
                // Index 0 is kept for `this`, so ordinary parameters are moved up by one: "fp_"
                // becomes 1 and prints "{parm#1}", "fp0_" becomes 2.
                index = 0;
            } else {
                index = compact_number();
                if (index < 0) return fail();
                index += 1;
            }
            return make(K_FPARAM, static_cast<u32>(index));
        }
        // A name used directly in the expression, as an unresolved function name is. Template
        // arguments may follow it.
        if (is_digit(c) || (c == 'o' && peek(1) == 'n')) {
            if (c == 'o') at_ += 2;
            const u32 n = unqualified_name(0);
            if (n == 0) return fail();
            if (peek() == 'I') return make2(K_TEMPLATE, n, template_args());
            return n;
        }
        // "il" is a braced list alone and "tl" one with a type in front. Without a type the node's
        // a stays 0 and the printer starts with the brace.
        if ((c == 'i' || c == 't') && peek(1) == 'l') {
            at_ += 2;
            u32 t = 0;
            if (c == 't') {
                t = type();
                if (t == 0) return fail();
            }
            if (peek() == '\0' || peek(1) == '\0') return fail();
            const u32 list = exprlist('E');
            if (list == 0) return fail();
            return make(K_INIT_LIST, t, list);
        }
        const u32 op = operator_name();
        if (op == 0) return fail();
        const Node opn = nodes_[op];
        const Operator* info = opn.kind == K_OPERATOR ? &OPERATORS[opn.aux] : nullptr;
        // sizeof of a type: its operand is a type, so it cannot go through the general path below,
        // which reads an expression.
        if (info != nullptr && op_is(*info, "st")) return make2(K_UNARY, op, type());
        int args;
        if (info != nullptr) {
            args = info->args;
        } else if (opn.kind == K_CAST) {
            args = 1;
        } else {
            return fail();
        }
        switch (args) {
            case 0: return make(K_NULLARY, op);
            case 1: {
                bool suffix = false;
                // For ++ and -- an underscore after the code marks the prefix form. "pp_fp_"
                // prints "++{parm#1}" and "ppfp_" prints "{parm#1}++".
                if (info != nullptr && (info->code[0] == 'p' || info->code[0] == 'm') && info->code[1] == info->code[0])
                    suffix = !eat('_');
                u32 operand;
                // The underscore form of a cast takes a whole list up to E, as in T(a, b). Without
                // it exactly one expression follows.
                if (opn.kind == K_CAST && eat('_')) {
                    operand = exprlist('E');
                } else if (info != nullptr && op_is(*info, "sP")) {
                    // The operand of "sP" is a list of template arguments, which the printer
                    // counts instead of printing.
                    operand = template_args_1();
                } else {
                    operand = expression_1();
                }
                if (operand == 0) return fail();
                // The wrapper tells the printer to put the operator after its operand.
                if (suffix) operand = make(K_SUFFIX_ARGS, operand);
                return make2(K_UNARY, op, operand);
            }
            case 2: {
                if (info == nullptr) return fail();
                u32 left;
                // For the four named casts the first operand is the target type and only the
                // second is an expression.
                const bool new_cast =
                    op_is(*info, "sc") || op_is(*info, "dc") || op_is(*info, "cc") || op_is(*info, "rc");
                if (new_cast) {
                    left = type();
                } else if (info->code[0] == 'f') {
                    // In a fold expression the two letters after the fold code name the operator
                    // being folded, so the left child is an operator and not an operand.
                    left = operator_name();
                } else if (op_is(*info, "di")) {
                    left = unqualified_name(0);
                } else {
                    left = expression_1();
                }
                if (left == 0) return fail();
                u32 right;
                // In a call the callee has been read as the left operand; the arguments are a list
                // closed by E.
                if (op_is(*info, "cl")) {
                    right = exprlist('E');
                } else if (op_is(*info, "dt") || op_is(*info, "pt")) {
                    // After . or -> stands a member name, unless "gs" or "sr" announces a
                    // qualified one, which is an expression of its own.
                    if ((peek() == 'g' && peek(1) == 's') || (peek() == 's' && peek(1) == 'r')) {
                        right = expression_1();
                    } else {
                        right = unqualified_name(0);
                        if (right != 0 && peek() == 'I') right = make2(K_TEMPLATE, right, template_args());
                    }
                } else {
                    right = expression_1();
                }
                if (right == 0) return fail();
                return make(K_BINARY, op, make(K_BINARY_ARGS, left, right));
            }
            case 3: {
                if (info == nullptr) return fail();
                u32 first, second, third;
                if (op_is(*info, "qu") || op_is(*info, "dX")) {
                    first = expression_1();
                    second = expression_1();
                    third = expression_1();
                } else if (info->code[0] == 'f') {
                    // The binary folds, with an initial value: first the folded operator, then the
                    // two operands in source order.
                    first = operator_name();
                    second = expression_1();
                    third = expression_1();
                } else {
                    // new-expressions: rare in symbols, left unrecognized.
                    return fail();
                }
                if (first == 0 || second == 0 || third == 0) return fail();
                // Three operands need two extra cells, as a node has room for two children only.
                return make(K_TRINARY, op, make(K_TRINARY_ARG1, first, make(K_TRINARY_ARG2, second, third)));
            }
            default: return fail();
        }
    }

    // Template arguments without the leading 'I' (the operand of sP).
    u32 template_args_1() {
        if (eat('E')) return make(K_TARGLIST);
        u32 head = 0;
        u32* slot = &head;
        while (true) {
            const u32 arg = template_arg();
            if (arg == 0) return fail();
            const u32 cell = make(K_TARGLIST, arg);
            if (cell == 0) return 0;
            *slot = cell;
            slot = &nodes_[cell].b;
            if (eat('E')) break;
            if (at_ >= n_) return fail();
        }
        return head;
    }

    u32 builtin(u8 index) { return make(K_BUILTIN, 0, 0, index); }

    // Parses a type and, unless it is a builtin or a plain back reference, records it as a
    // candidate. Inner types are recorded before outer ones because they are finished first: in
    // "PKc" the const char is candidate 0 and the pointer to it candidate 1.
    u32 type() {
        Depth d(*this);
        if (!d.ok) return fail();
        char c = peek();
        if (c == 'r' || c == 'V' || c == 'K') {
            u32 ret = 0;
            u32* slot = cv_qualifiers(&ret, false);
            if (slot == nullptr) return 0;
            // A function type behind qualifiers is parsed by function_type() directly, because
            // type() would also record the unqualified function as a candidate and shift the later
            // numbers.
            u32 inner = peek() == 'F' ? function_type() : type();
            if (inner == 0) return fail();
            *slot = inner;
            const u8 ik = nodes_[inner].kind;
            if (ik == K_RREF_THIS || ik == K_REF_THIS) {
                // The ref-qualifier goes outside the cv-qualifiers.
                const u32 fn = nodes_[inner].a;
                // Turns const -> ref -> function into ref -> const -> function, the same order
                // nested_name() builds, so both print "const &".
                nodes_[inner].a = ret;
                *slot = fn;
                ret = inner;
            }
            // The qualifiers count as one step: const volatile int gives a single candidate, not
            // one for each qualifier.
            if (!add_sub(ret)) return 0;
            return ret;
        }
        bool can_subst = true;
        u32 ret = 0;
        switch (c) {
            case 'a':
            case 'b':
            case 'c':
            case 'd':
            case 'e':
            case 'f':
            case 'g':
            case 'h':
            case 'i':
            case 'j':
            case 'l':
            case 'm':
            case 'n':
            case 'o':
            case 's':
            case 't':
            case 'v':
            case 'w':
            case 'x':
            case 'y':
            case 'z':
                ++at_;
                // The letter itself is the table index: 'i' - 'a' is 8, which is "int". Builtins
                // are not candidates, as a reference to one would be longer than the letter.
                ret = builtin(static_cast<u8>(c - 'a'));
                can_subst = false;
                break;
            case 'u':
                ++at_;
                ret = make2(K_VENDOR_TYPE, source_name(), 0);
                break;
            case 'F': ret = function_type(); break;
            case 'A': ret = array_type(); break;
            case 'M': {
                ++at_;
                // The class comes first, then the member's type. "M1Ai" prints "int A::*".
                const u32 cl = type();
                if (cl == 0) return fail();
                const u32 mem = type();
                if (mem == 0) return fail();
                ret = make(K_PTRMEM, cl, mem);
                break;
            }
            case 'T':
                ret = template_param();
                // After a conversion operator's "cv", the template arguments
                // that follow belong to the operator, and the parameter
                // refers forward to them.
                if (ret != 0 && peek() == 'I' && !is_conversion_) {
                    // The bare parameter is recorded first and the template built on it again at
                    // the end, so "T_IiE" adds two candidates.
                    if (!add_sub(ret)) return 0;
                    ret = make2(K_TEMPLATE, ret, template_args());
                    if (ret != 0 && nodes_[ret].b == 0) return fail();
                }
                break;
            case 'O':
                ++at_;
                ret = make2(K_RREF, type(), 0);
                break;
            case 'P':
                ++at_;
                ret = make2(K_POINTER, type(), 0);
                break;
            case 'R':
                ++at_;
                ret = make2(K_REF, type(), 0);
                break;
            case 'C':
                ++at_;
                ret = make2(K_COMPLEX, type(), 0);
                break;
            case 'G':
                ++at_;
                ret = make2(K_IMAGINARY, type(), 0);
                break;
            case 'U': {
                ++at_;
                // The qualifier's name, possibly with template arguments, comes before the type it
                // applies to, while the node keeps the type in a and the qualifier in b.
                u32 q = source_name();
                if (q == 0) return fail();
                if (peek() == 'I') q = make2(K_TEMPLATE, q, template_args());
                const u32 t = type();
                if (t == 0 || q == 0) return fail();
                ret = make(K_VENDOR_QUAL, t, q);
                break;
            }
            case 'D': {
                // Most codes behind D are fixed builtin types or placeholders. The ones that
                // contain another type or an expression turn this on again.
                can_subst = false;
                ++at_;
                const char k = next();
                switch (k) {
                    case 'T':
                    case 't':
                        ret = make2(K_DECLTYPE, expression(), 0);
                        // The expression does not consume the E that closes the decltype, so it is
                        // checked here.
                        if (ret != 0 && next() != 'E') return fail();
                        can_subst = true;
                        break;
                    case 'p':
                        ret = make2(K_PACK_EXPANSION, type(), 0);
                        can_subst = true;
                        break;
                    case 'a': ret = make(K_TEXT, T_AUTO); break;
                    case 'c': ret = make(K_TEXT, T_DECLTYPE_AUTO); break;
                    case 'f': ret = builtin(B_DECIMAL32); break;
                    case 'd': ret = builtin(B_DECIMAL32 + 1); break;
                    case 'e': ret = builtin(B_DECIMAL32 + 2); break;
                    case 'h': ret = builtin(B_HALF); break;
                    case 'u': ret = builtin(B_CHAR8); break;
                    case 's': ret = builtin(B_CHAR16); break;
                    case 'i': ret = builtin(B_CHAR32); break;
                    case 'n': ret = builtin(B_NULLPTR); break;
                    case 'F': {
                        const long bits = number();
                        u8 index;
                        const bool x = eat('x');
                        if (bits == 16 && !x) {
                            index = B_FLOAT16;
                        } else if (bits == 32) {
                            index = x ? B_FLOAT16 + 4 : B_FLOAT16 + 1;
                        } else if (bits == 64) {
                            index = x ? B_FLOAT16 + 5 : B_FLOAT16 + 2;
                        } else if (bits == 128 && !x) {
                            index = B_FLOAT16 + 3;
                        } else {
                            return fail();
                        }
                        if (!eat('_')) return fail();
                        ret = builtin(index);
                        break;
                    }
                    case 'v': {
                        u32 dim;
                        // The dimension is either an expression after an extra underscore or a
                        // plain number. "Dv4_f" prints "float __vector(4)".
                        if (peek() == '_') {
                            ++at_;
                            dim = expression();
                        } else {
                            const usize start = at_;
                            // The number is read only to check it and to move past it. The node
                            // keeps the digits as text.
                            if (number() < 0) return fail();
                            dim = make(K_NAME, static_cast<u32>(start), static_cast<u32>(at_ - start));
                        }
                        if (dim == 0 || !eat('_')) return fail();
                        ret = make2(K_VECTOR, dim, type());
                        if (ret != 0 && nodes_[ret].b == 0) return fail();
                        can_subst = true;
                        break;
                    }
                    default: return fail();
                }
                break;
            }
            case 'S': {
                const char n1 = peek(1);
                // Digits, capitals and an underscore are back references. Small letters are the
                // standard abbreviations, which name() handles because more of a name may follow
                // them.
                if (is_digit(n1) || n1 == '_' || is_upper(n1)) {
                    ret = substitution(false);
                    if (ret != 0 && peek() == 'I') {
                        // A referenced template with new arguments is a new type and is recorded.
                        // The reference alone already has its number.
                        ret = make2(K_TEMPLATE, ret, template_args());
                        if (ret != 0 && nodes_[ret].b == 0) return fail();
                    } else {
                        can_subst = false;
                    }
                } else {
                    ret = name(false);
                    // A standard abbreviation alone is no new candidate.
                    if (ret != 0 && nodes_[ret].kind == K_TEXT) can_subst = false;
                }
                break;
            }
            default: ret = name(false); break;
        }
        if (ret == 0) return fail();
        if (can_subst && !add_sub(ret)) return 0;
        return ret;
    }

    u32 function_type() {
        if (!eat('F')) return fail();
        (void)eat('Y');
        // A function type states its return type, so it is parsed as one regardless of any name.
        // The Y before it marks C linkage and is not shown.
        u32 ret = bare_function_type(true);
        if (ret == 0) return fail();
        ret = ref_qualifier(ret);
        if (!eat('E')) return fail();
        return ret;
    }

    u32 bare_function_type(bool has_return) {
        // J says that a return type is present where the kind of name would not suggest one.
        if (eat('J')) has_return = true;
        u32 ret_type = 0;
        if (has_return) {
            ret_type = type();
            if (ret_type == 0) return fail();
        }
        const u32 params = parmlist();
        if (params == 0) return fail();
        return make(K_FUNC_TYPE, ret_type, params);
    }

    // Reads types until the text ends, an E closes the construct or a clone suffix begins. At
    // least one type is required: a function without parameters is written with a single v.
    u32 parmlist() {
        u32 head = 0;
        u32* slot = &head;
        while (true) {
            const char c = peek();
            if (c == '\0' || c == 'E' || c == '.') break;
            // R or O directly before E is the ref-qualifier of the function type. As a reference
            // it would need a type after it.
            if ((c == 'R' || c == 'O') && peek(1) == 'E') break;
            const u32 t = type();
            if (t == 0) return fail();
            const u32 cell = make(K_ARGLIST, t);
            if (cell == 0) return 0;
            *slot = cell;
            slot = &nodes_[cell].b;
        }
        // Nothing was read, so this is not a parameter list.
        if (head == 0) return fail();
        // A single void parameter is no parameter.
        Node& first = nodes_[head];
        if (first.b == 0 && nodes_[first.a].kind == K_BUILTIN && BUILTINS[nodes_[first.a].aux].print == P_VOID)
            first.a = 0;
        return head;
    }

    // The bound may be absent ("A_i"), a number ("A5_i") or an expression. An absent one leaves a
    // at 0, and the printer writes empty brackets.
    u32 array_type() {
        if (!eat('A')) return fail();
        u32 dim = 0;
        if (peek() == '_') {
            dim = 0;
        } else if (is_digit(peek())) {
            const usize start = at_;
            while (is_digit(peek())) ++at_;
            dim = make(K_NAME, static_cast<u32>(start), static_cast<u32>(at_ - start));
        } else {
            dim = expression();
            if (dim == 0) return fail();
        }
        if (!eat('_')) return fail();
        const u32 elem = type();
        if (elem == 0) return fail();
        return make(K_ARRAY, dim, elem);
    }

    const char* s_;
    usize n_;
    usize at_ = 0;
    usize depth_ = 0;
    // Once set it stays set. make() then returns 0, and parse_mangled() tests it again at the end.
    bool failed_ = false;
    // True while an expression is being read; it decides what "cv" means.
    bool is_expression_ = false;
    // True while the target type of a conversion operator is being read.
    bool is_conversion_ = false;
    // The node a following constructor or destructor is named after, 0 when there has been none.
    u32 last_name_ = 0;
    // Starts at 1 because index 0 means no node.
    usize count_ = 1;
    usize subs_count_ = 0;
    // Not cleared on construction apart from node 0, so only indices handed out by make() may be
    // read. The array does not move, which is why the parser can hold pointers to a node's a or b
    // while it adds more nodes.
    Node nodes_[MAX_NODES];
    u32 subs_[MAX_SUBS];
};

// ----------------------------------------------------------------- printer

struct Mod {
    // The chain runs from the innermost modifier outwards. Its links live in the stack frames of
    // the functions that push them, so each pusher has to take its own link off before it returns.
    Mod* next;
    u32 node;
    // Set by whoever prints the modifier first. Function and array types print modifiers early,
    // inside their parentheses, and the function that pushed the modifier then sees that nothing
    // is left to do.
    bool printed;
    // The template scope at the time of the push. Printing may happen much later, under another
    // scope, and parameters inside the modifier must still mean what they meant here.
    struct Tpl* templates;
};
// One level of the templates in scope, innermost first. Parameters are looked up in the first one
// only; the argument found is then printed with the next level in effect.
struct Tpl {
    Tpl* next;
    u32 decl;  // a K_TEMPLATE node
};

class Printer {
public:
    Printer(const Parser& p, Out& out) : p_(p), out_(out) {}

    // After an error str() writes nothing more, so the output stops at that point. recognize()
    // uses this in its dry run.
    bool error() const { return error_; }

    void print_top(u32 dc, bool names_only) {
        if (names_only) {
            // Down to the function's name: no return type, no parameters,
            // no qualifiers of `this`; clone suffixes stay.
            const Node& n = p_.node(dc);
            if (n.kind == K_CLONE) {
                // Calls itself so that the name inside a clone is shortened too.
                print_top(n.a, true);
                str(" [clone ");
                comp(n.b);
                str("]");
                return;
            }
            if (n.kind == K_TYPED) {
                u32 name = n.a;
                while (is_fnqual(p_.node(name).kind)) name = p_.node(name).a;
                // For something local to a function the outer function prints completely,
                // parameters included, and only the inner name is shortened, as in "f(int)::A::g".
                if (p_.node(name).kind == K_LOCAL) {
                    comp(p_.node(name).a);
                    str("::");
                    name = p_.node(name).b;
                    while (is_fnqual(p_.node(name).kind)) name = p_.node(name).a;
                }
                comp(name);
                return;
            }
        }
        comp(dc);
    }

private:
    // ------------------------------------------------------------ output
    void str(Str text) {
        // An empty text must not release the pending separator, because nothing has really been
        // printed.
        if (text.is_empty() || error_) return;
        if (!pending_.is_empty()) {
            const Str p = pending_;
            pending_ = Str();
            put(p);
        }
        put(text);
    }
    void put(Str text) {
        out_.str(text);
        // Reads the last character, so the text must not be empty. str() has checked that, and the
        // pending text flushed here is not empty either.
        last_ = text.data()[text.len() - 1];
        // Counts writes, not characters. list() only needs to know whether the number has changed.
        ++written_;
    }
    void ch(char c) { str(Str(&c, 1)); }
    // A separator that is waiting counts as printed when spacing is decided.
    char last() const { return !pending_.is_empty() ? pending_.data()[pending_.len() - 1] : last_; }
    void num(u32 v) {
        // Ten digits hold the largest 32-bit value, 4294967295. They are filled in from the end,
        // and do-while makes 0 print one digit.
        char buf[10];
        usize at = sizeof buf;
        do {
            buf[--at] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        str(Str(buf + at, sizeof buf - at));
    }
    void set_error() { error_ = true; }

    const Node& nd(u32 i) const { return p_.node(i); }

    // ------------------------------------------------------------ templates
    u32 lookup_template_arg(u32 tparam) {
        // A parameter outside any template cannot be resolved. The error makes recognize() turn
        // the name down.
        if (templates_ == nullptr) {
            set_error();
            return 0;
        }
        return index_arg(nd(templates_->decl).b, nd(tparam).a);
    }
    // Walks to item i of a template argument list. It returns 0 past the end, and callers that
    // need the argument turn this into an error.
    u32 index_arg(u32 list, u32 i) {
        u32 at = list;
        while (at != 0 && nd(at).kind == K_TARGLIST) {
            if (i == 0) return nd(at).a;
            --i;
            at = nd(at).b;
        }
        return 0;
    }
    // Looks for the first parameter in a pattern that stands for a pack, and returns that pack's
    // list. An expansion takes its length from it; 0 means there is none.
    u32 find_pack(u32 dc) {
        if (dc == 0 || error_) return 0;
        const Node& n = nd(dc);
        switch (n.kind) {
            case K_TPARAM: {
                if (templates_ == nullptr) return 0;
                const u32 a = index_arg(nd(templates_->decl).b, n.a);
                // A parameter that resolves to an ordinary argument does not give the expansion a
                // length.
                if (a != 0 && nd(a).kind == K_TARGLIST) return a;
                return 0;
            }
            case K_PACK_EXPANSION:
            case K_LAMBDA:
            case K_NAME:
            case K_TAGGED:
            case K_OPERATOR:
            case K_BUILTIN:
            case K_TEXT:
            case K_FPARAM:
            case K_UNNAMED:
            case K_DEFAULT_ARG:
            case K_NUMBER:
            case K_CTOR:
            case K_DTOR: return 0;
            case K_EXT_OPERATOR: return find_pack(n.a);
            case K_SPECIAL:
            case K_CONVERSION:
            case K_CAST:
            case K_RESTRICT:
            case K_VOLATILE:
            case K_CONST:
            case K_RESTRICT_THIS:
            case K_VOLATILE_THIS:
            case K_CONST_THIS:
            case K_REF_THIS:
            case K_RREF_THIS:
            case K_POINTER:
            case K_REF:
            case K_RREF:
            case K_COMPLEX:
            case K_IMAGINARY:
            case K_VENDOR_TYPE:
            case K_NULLARY:
            case K_DECLTYPE:
            case K_SUFFIX_ARGS: return find_pack(n.a);
            default: {
                // Only nodes with two children are counted, since they are where the search can
                // branch and shared subtrees can multiply the work.
                if (++steps_ > MAX_STEPS) {
                    set_error();
                    return 0;
                }
                const u32 a = find_pack(n.a);
                if (a != 0) return a;
                return find_pack(n.b);
            }
        }
    }
    u32 pack_length(u32 a) {
        u32 count = 0;
        // The test of the item makes an empty pack, a single cell without one, count as 0.
        while (a != 0 && nd(a).kind == K_TARGLIST && nd(a).a != 0) {
            ++count;
            a = nd(a).b;
        }
        return count;
    }

    // ------------------------------------------------------------ pieces
    void subexpr(u32 dc) {
        const u8 k = nd(dc).kind;
        // These kinds are the ones written without parentheses; every other operand gets them,
        // even where C++ would not need them.
        const bool simple = k == K_NAME || k == K_QUAL || k == K_INIT_LIST || k == K_FPARAM;
        if (!simple) ch('(');
        comp(dc);
        if (!simple) ch(')');
    }
    // In an expression only the symbol is wanted. comp() on the same node would write the word
    // "operator" in front of it.
    void expr_op(u32 op) {
        const Node& n = nd(op);
        if (n.kind == K_OPERATOR) {
            str(OPERATORS[n.aux].name);
        } else {
            comp(op);
        }
    }

    // Prints an argument list; an element that prints nothing takes its
    // separator away with it.
    void list(u32 dc) {
        bool first = true;
        for (u32 at = dc; at != 0 && !error_; at = nd(at).b) {
            const u32 item = nd(at).a;
            if (first) {
                first = false;
                if (item != 0) comp(item);
                continue;
            }
            // A separator still pending here belongs to an outer list
            // whose element has printed nothing so far but now contains
            // a second element: it is written, as C++ tools do.
            if (!pending_.is_empty()) {
                const Str p = pending_;
                pending_ = Str();
                put(p);
            }
            // Compared again after the item to see whether it wrote anything. With f<int> and an
            // empty second pack the separator is dropped, and the result is "f<int>" without a
            // trailing comma.
            const usize before = written_;
            pending_ = ", ";
            if (item != 0) comp(item);
            if (written_ == before) {
                // Taken back; the last character stays the space, which
                // decides the spacing of a closing '>' as C++ tools do.
                pending_ = Str();
                last_ = ' ';
            }
        }
    }

    // Writes one modifier by itself, after the thing it modifies. Names that were pushed as
    // modifiers by a K_TYPED node end up here too and print as ordinary nodes.
    void mod(u32 m) {
        const Node& n = nd(m);
        switch (n.kind) {
            case K_RESTRICT:
            case K_RESTRICT_THIS: str(" restrict"); return;
            case K_VOLATILE:
            case K_VOLATILE_THIS: str(" volatile"); return;
            case K_CONST:
            case K_CONST_THIS: str(" const"); return;
            case K_VENDOR_QUAL:
                ch(' ');
                comp(n.b);
                return;
            case K_POINTER: ch('*'); return;
            case K_REF_THIS: ch(' '); [[fallthrough]];
            case K_REF: ch('&'); return;
            case K_RREF_THIS: ch(' '); [[fallthrough]];
            case K_RREF: str("&&"); return;
            case K_COMPLEX: str(" _Complex"); return;
            case K_IMAGINARY: str(" _Imaginary"); return;
            case K_PTRMEM:
                // Right after an opening parenthesis no space is wanted: "void (A::*)(int)", but
                // "int A::*" for a data member.
                if (last() != '(') ch(' ');
                comp(n.a);
                str("::*");
                return;
            case K_TYPED: comp(n.a); return;
            case K_VECTOR:
                str(" __vector(");
                comp(n.a);
                ch(')');
                return;
            default: comp(m); return;
        }
    }

    // Prints the waiting modifiers from the inside out. With `suffix` false, qualifiers of member
    // functions are passed over; a second call with true after the parameter list prints them.
    void mod_list(Mod* mods, bool suffix) {
        while (mods != nullptr && !error_) {
            if (mods->printed || (!suffix && is_fnqual(nd(mods->node).kind))) {
                mods = mods->next;
                continue;
            }
            mods->printed = true;
            Tpl* hold = templates_;
            templates_ = mods->templates;
            const Node& n = nd(mods->node);
            if (n.kind == K_FUNC_TYPE) {
                // A function or array type wraps everything still outside it, so it receives the
                // rest of the chain and prints it within its own text. Going on with the loop here
                // would print those modifiers in the wrong place.
                function_type(mods->node, mods->next);
                templates_ = hold;
                return;
            }
            if (n.kind == K_ARRAY) {
                array_type(mods->node, mods->next);
                templates_ = hold;
                return;
            }
            if (n.kind == K_LOCAL) {
                // The enclosing function is a complete declaration of its own and must not pick up
                // modifiers that wait for the inner name.
                Mod* hold_mods = modifiers_;
                modifiers_ = nullptr;
                comp(n.a);
                modifiers_ = hold_mods;
                str("::");
                u32 dc = n.b;
                if (nd(dc).kind == K_DEFAULT_ARG) {
                    str("{default arg#");
                    // The stored number is zero based, so 0 prints as "{default arg#1}".
                    num(nd(dc).b + 1);
                    str("}::");
                    dc = nd(dc).a;
                }
                while (is_fnqual(nd(dc).kind)) dc = nd(dc).a;
                comp(dc);
                templates_ = hold;
                return;
            }
            mod(mods->node);
            templates_ = hold;
            mods = mods->next;
        }
    }

    // Writes the parameters with the declarator around the name. For "PFviE" the return type has
    // given "void ", then come "(", the pointer's "*", ")" and "(int)", which together read "void
    // (*)(int)".
    void function_type(u32 dc, Mod* mods) {
        bool need_paren = false, need_space = false;
        for (Mod* p = mods; p != nullptr; p = p->next) {
            // A printed modifier and all beyond it have been dealt with by an inner declarator.
            if (p->printed) break;
            const u8 k = nd(p->node).kind;
            if (k == K_POINTER || k == K_REF || k == K_RREF) {
                need_paren = true;
            } else if (k == K_RESTRICT || k == K_VOLATILE || k == K_CONST || k == K_VENDOR_QUAL || k == K_COMPLEX ||
                       k == K_IMAGINARY || k == K_PTRMEM) {
                need_space = true;
                need_paren = true;
            }
            if (need_paren) break;
        }
        if (need_paren) {
            // Gives one space before the parenthesis, except directly after "(" or "*", and never
            // a second one.
            if (!need_space && last() != '(' && last() != '*') need_space = true;
            if (need_space && last() != ' ') ch(' ');
            ch('(');
        }
        Mod* hold = modifiers_;
        // The parameters are types of their own. With the chain still in place the first of them
        // would pick up this function's modifiers.
        modifiers_ = nullptr;
        mod_list(mods, false);
        if (need_paren) ch(')');
        ch('(');
        if (nd(dc).b != 0) list(nd(dc).b);
        ch(')');
        // Only now do const, volatile and the ref-qualifiers of the member function appear, behind
        // the parameters.
        mod_list(mods, true);
        modifiers_ = hold;
    }

    void array_type(u32 dc, Mod* mods) {
        bool need_space = true;
        if (mods != nullptr) {
            bool need_paren = false;
            for (Mod* p = mods; p != nullptr; p = p->next) {
                if (!p->printed) {
                    // The nearest waiting modifier decides the form. Another array continues
                    // without a space, so "A2_A3_i" reads "int [2][3]"; anything else needs
                    // parentheses, and "PA5_i" reads "int (*) [5]".
                    if (nd(p->node).kind == K_ARRAY) {
                        need_space = false;
                    } else {
                        need_paren = true;
                        need_space = true;
                    }
                    break;
                }
            }
            if (need_paren) str(" (");
            // Outer dimensions are written here, ahead of this array's own, which puts them in
            // source order.
            mod_list(mods, false);
            if (need_paren) ch(')');
        }
        if (need_space) ch(' ');
        ch('[');
        if (nd(dc).a != 0) comp(nd(dc).a);
        ch(']');
    }

    // A modifier node: its inner type first, the modifier after unless
    // a declarator inside printed it.
    void modifier(u32 dc, u32 inner) {
        // The link lives in this call's stack frame and is taken off the chain before the return.
        Mod m{modifiers_, dc, false, templates_};
        modifiers_ = &m;
        comp(inner);
        if (!m.printed) mod(dc);
        modifiers_ = m.next;
    }

    // Integer types print as the number with a suffix, bool as a word, and everything else as a
    // cast such as "(char)65".
    void literal(u32 dc) {
        const Node& n = nd(dc);
        Print tp = P_DEFAULT;
        const Node& t = nd(n.a);
        if (t.kind == K_BUILTIN) {
            tp = BUILTINS[t.aux].print;
            const Node& v = nd(n.b);
            switch (tp) {
                case P_INT:
                case P_UNSIGNED:
                case P_LONG:
                case P_UNSIGNED_LONG:
                case P_LONG_LONG:
                case P_UNSIGNED_LONG_LONG:
                    if (v.kind == K_NAME) {
                        // The minus sign is not part of the stored text: the parser turned its n
                        // into the node kind.
                        if (n.kind == K_LITERAL_NEG) ch('-');
                        comp(n.b);
                        switch (tp) {
                            case P_UNSIGNED: ch('u'); break;
                            case P_LONG: ch('l'); break;
                            case P_UNSIGNED_LONG: str("ul"); break;
                            case P_LONG_LONG: str("ll"); break;
                            case P_UNSIGNED_LONG_LONG: str("ull"); break;
                            default: break;
                        }
                        return;
                    }
                    break;
                case P_BOOL:
                    // Only the single digits 0 and 1 have a word. Other values fall through to the
                    // cast form.
                    if (v.kind == K_NAME && v.b == 1 && n.kind == K_LITERAL) {
                        const char c = p_.text(v).data()[0];
                        if (c == '0') return str("false");
                        if (c == '1') return str("true");
                    }
                    break;
                default: break;
            }
        }
        ch('(');
        comp(n.a);
        ch(')');
        if (n.kind == K_LITERAL_NEG) ch('-');
        // The value is the raw encoded text, not a decimal number, so brackets set it apart.
        if (tp == P_FLOAT) ch('[');
        comp(n.b);
        if (tp == P_FLOAT) ch(']');
    }

    void comp(u32 dc);

    // The nodes being printed, innermost first.
    struct Frame {
        // Links the nodes on the current path so that the reference case can tell whether it is
        // already inside a given node. comp() pushes one on entry and removes it on every return.
        Frame* parent;
        u32 dc;
    };
    // The template scope a parameter was first printed in, copied.
    static constexpr usize MAX_SCOPES = 32;
    static constexpr usize MAX_SCOPE_DEPTH = 8;
    struct SavedScope {
        // The parameter node, compared by index, so two parameters that read alike but are
        // separate nodes have separate scopes.
        u32 node;
        u32 count;
        u32 decls[MAX_SCOPE_DEPTH];
    };
    const SavedScope* find_scope(u32 node) const {
        for (usize i = 0; i < scope_count_; ++i)
            if (scopes_[i].node == node) return &scopes_[i];
        return nullptr;
    }
    void save_scope(u32 node) {
        // Running out of room is an error and not a silent skip, since a later lookup could then
        // resolve the parameter in the wrong scope.
        if (scope_count_ >= MAX_SCOPES) return set_error();
        SavedScope& s = scopes_[scope_count_++];
        s.node = node;
        s.count = 0;
        // Copies the chain because its links are on the stack of calls that will have returned by
        // the time the scope is needed.
        for (Tpl* t = templates_; t != nullptr; t = t->next) {
            if (s.count >= MAX_SCOPE_DEPTH) return set_error();
            s.decls[s.count++] = t->decl;
        }
    }
    // Rebuilds a saved scope in the printer's own chain storage.
    Tpl* restore_scope(const SavedScope& s) {
        if (s.count == 0) return nullptr;
        // Links are not given back, so one Printer can restore at most 256 levels in total.
        if (chain_used_ + s.count > MAX_CHAIN) {
            set_error();
            return templates_;
        }
        Tpl* first = &chain_[chain_used_];
        for (u32 i = 0; i < s.count; ++i) {
            chain_[chain_used_ + i] = Tpl{i + 1 < s.count ? &chain_[chain_used_ + i + 1] : nullptr, s.decls[i]};
        }
        chain_used_ += s.count;
        return first;
    }
    static constexpr usize MAX_CHAIN = 256;

    const Parser& p_;
    Out& out_;
    bool error_ = false;
    char last_ = 0;
    usize written_ = 0;
    // A separator held back by list() until the next item really prints something.
    Str pending_;
    Mod* modifiers_ = nullptr;
    Tpl* templates_ = nullptr;
    // The element of each pack that is being printed. The expansion loop sets it, and it stays 0
    // outside expansions.
    int pack_index_ = 0;
    // Above 0 while the parameters of a lambda are printed, where template parameters stand for
    // its auto parameters.
    int lambda_arg_ = 0;
    usize depth_ = 0;
    usize steps_ = 0;
    Frame* frames_ = nullptr;
    // The template whose name is being printed. A conversion operator needs it, because its target
    // type is part of the name and may already use the template's parameters.
    u32 current_template_ = 0;
    SavedScope scopes_[MAX_SCOPES];
    usize scope_count_ = 0;
    Tpl chain_[MAX_CHAIN];
    usize chain_used_ = 0;
};

// Prints one node and everything below it. Declarators do not print strictly left to right:
// modifiers go on the modifiers_ chain while the inner type prints, and function and array types
// take them from there.
void Printer::comp(u32 dc) {
    if (error_) return;
    // A missing child, too much nesting or too many steps ends printing. The depth is taken back
    // by hand because the guard that normally does so does not exist yet; for dc == 0 the count
    // was never raised.
    if (dc == 0 || ++depth_ > MAX_DEPTH || ++steps_ > MAX_STEPS) {
        set_error();
        if (dc != 0) --depth_;
        return;
    }
    struct Leave {
        usize& d;
        ~Leave() { --d; }
    } leave{depth_};
    (void)leave;

    Frame frame{frames_, dc};
    frames_ = &frame;
    struct Pop {
        Frame*& top;
        Frame* parent;
        ~Pop() { top = parent; }
    } pop{frames_, frame.parent};
    (void)pop;

    const Node& n = nd(dc);
    switch (n.kind) {
        case K_NAME: str(p_.text(n)); return;
        case K_TEXT: str(TEXTS[n.a]); return;
        case K_TAGGED:
            comp(n.a);
            str("[abi:");
            comp(n.b);
            ch(']');
            return;
        case K_QUAL:
        case K_LOCAL:
            comp(n.a);
            str("::");
            comp(n.b);
            return;
        case K_TYPED: {
            // Holds the name and its qualifiers while the function type prints them. Four entries
            // allow a name with up to three qualifiers; a longer chain is an error.
            Mod adpm[4];
            usize i = 0;
            Mod* hold = modifiers_;
            modifiers_ = nullptr;
            u32 typed = n.a;
            while (typed != 0) {
                if (i >= 4) return set_error();
                // Pushed from the outside in, so the name ends up at the front of the chain. It
                // keeps the scope from before the template below is entered, as its own arguments
                // belong to that outer scope.
                adpm[i] = Mod{modifiers_, typed, false, templates_};
                modifiers_ = &adpm[i];
                ++i;
                if (!is_fnqual(nd(typed).kind)) break;
                typed = nd(typed).a;
            }
            if (typed == 0) return set_error();
            if (nd(typed).kind == K_LOCAL) {
                typed = nd(typed).b;
                if (nd(typed).kind == K_DEFAULT_ARG) typed = nd(typed).a;
                while (typed != 0 && is_fnqual(nd(typed).kind)) {
                    if (i >= 4) return set_error();
                    // The new entry takes over the name and the qualifier goes into the old place
                    // behind it. For "_ZZ1fvENK1A1gEv" the chain reads name, const, and the result
                    // is "f()::A::g() const".
                    adpm[i] = adpm[i - 1];
                    adpm[i].next = &adpm[i - 1];
                    adpm[i - 1] = Mod{adpm[i - 1].next, typed, false, templates_};
                    // Keep the list in order: the qualifier sits after
                    // the name.
                    modifiers_ = &adpm[i];
                    ++i;
                    typed = nd(typed).a;
                }
                if (typed == 0) return set_error();
            }
            Tpl dpt{templates_, typed};
            const bool is_template = nd(typed).kind == K_TEMPLATE;
            // From here on T_ in the return and parameter types means an argument of this function
            // template. The level is removed before leftover modifiers print.
            if (is_template) templates_ = &dpt;
            comp(n.b);
            if (is_template) templates_ = dpt.next;
            // If the type did not print the name or a qualifier, it still has to appear, so what
            // is left follows it with a space.
            while (i > 0) {
                --i;
                if (!adpm[i].printed) {
                    ch(' ');
                    mod(adpm[i].node);
                }
            }
            modifiers_ = hold;
            return;
        }
        case K_TEMPLATE: {
            Mod* hold = modifiers_;
            const u32 hold_current = current_template_;
            current_template_ = dc;
            // The template's name and arguments are complete by themselves; an outer pointer or
            // const must not slip inside the brackets.
            modifiers_ = nullptr;
            comp(n.a);
            // Keeps "operator<" and the opening bracket apart: "operator< <int>".
            if (last() == '<') ch(' ');
            ch('<');
            comp(n.b);
            // Writes "> >" for nested templates, so the brackets do not read as a shift.
            if (last() == '>') ch(' ');
            ch('>');
            modifiers_ = hold;
            current_template_ = hold_current;
            return;
        }
        case K_TPARAM: {
            // Generic lambda parameters have no arguments to look up and print as "auto:1",
            // "auto:2".
            if (lambda_arg_ > 0) {
                str("auto:");
                num(n.a + 1);
                return;
            }
            u32 a = lookup_template_arg(dc);
            // The parameter names a pack, so the element at the expansion's current position is
            // taken. Past its end the result is 0, which is an error below.
            if (a != 0 && nd(a).kind == K_TARGLIST) a = index_arg(a, static_cast<u32>(pack_index_));
            if (a == 0) return set_error();
            Tpl* hold = templates_;
            // The argument was written outside this template, so its own parameters refer to the
            // next level. Leaving the scope unchanged could resolve a parameter to itself again.
            templates_ = hold->next;
            comp(a);
            templates_ = hold;
            return;
        }
        case K_FPARAM:
            if (n.a == 0) return str("this");
            str("{parm#");
            num(n.a);
            ch('}');
            return;
        case K_CTOR: comp(n.a); return;
        case K_DTOR:
            ch('~');
            comp(n.a);
            return;
        case K_SPECIAL:
            str(SPECIALS[n.aux]);
            comp(n.a);
            return;
        case K_CVTABLE:
            str("construction vtable for ");
            comp(n.a);
            str("-in-");
            comp(n.b);
            return;
        case K_CLONE:
            comp(n.a);
            str(" [clone ");
            comp(n.b);
            ch(']');
            return;
        case K_REF:
        case K_RREF: {
            // Reference collapsing through a template parameter: & and &&
            // of a reference argument give one reference.
            u32 self = dc;
            u32 inner = n.a;
            u32 sub = n.a;
            Tpl* hold = templates_;
            if (lambda_arg_ == 0 && nd(sub).kind == K_TPARAM) {
                // A parameter met again through a substitution means what
                // it meant where it was first printed: that scope comes
                // back unless this is inside the parameter itself.
                const SavedScope* scope = find_scope(sub);
                if (scope == nullptr) {
                    save_scope(sub);
                } else {
                    bool beneath = false;
                    for (Frame* f = frames_; f != nullptr; f = f->parent) {
                        // The second test also catches the same reference node being printed
                        // further out, where the present scope has to be kept.
                        if (f->dc == sub || (f->dc == dc && f != frames_)) {
                            beneath = true;
                            break;
                        }
                    }
                    if (!beneath) templates_ = restore_scope(*scope);
                }
                u32 a = lookup_template_arg(sub);
                if (a != 0 && nd(a).kind == K_TARGLIST) a = index_arg(a, static_cast<u32>(pack_index_));
                if (a == 0) {
                    templates_ = hold;
                    return set_error();
                }
                sub = a;
            }
            // With T = int& the type T&& takes this branch and prints the argument itself, "int&".
            // With T = int&& the type T& goes to the next branch and keeps its own single &. In
            // both cases one reference level is dropped.
            if (nd(sub).kind == K_REF || nd(sub).kind == n.kind) {
                self = sub;
                inner = nd(sub).a;
            } else if (nd(sub).kind == K_RREF) {
                inner = nd(sub).a;
            }
            modifier(self, inner);
            // Undone after printing because both the saved scope and the argument lookup may have
            // changed the scope.
            templates_ = hold;
            return;
        }
        case K_RESTRICT:
        case K_VOLATILE:
        case K_CONST:
        case K_RESTRICT_THIS:
        case K_VOLATILE_THIS:
        case K_CONST_THIS:
        case K_REF_THIS:
        case K_RREF_THIS:
        case K_POINTER:
        case K_COMPLEX:
        case K_IMAGINARY: return modifier(dc, n.a);
        case K_VENDOR_QUAL: return modifier(dc, n.a);
        case K_PTRMEM: return modifier(dc, n.b);
        case K_VECTOR: return modifier(dc, n.b);
        case K_BUILTIN: str(BUILTINS[n.aux].name); return;
        case K_VENDOR_TYPE: comp(n.a); return;
        case K_FUNC_TYPE: {
            if (n.a != 0) {
                // The function is pushed as a modifier of its own return type. If that type is a
                // pointer to function, this function's name and parameters have to print in the
                // middle of it.
                Mod m{modifiers_, dc, false, templates_};
                modifiers_ = &m;
                comp(n.a);
                modifiers_ = m.next;
                // The return type has already written the whole declaration around this function.
                if (m.printed) return;
                ch(' ');
            }
            function_type(dc, modifiers_);
            return;
        }
        case K_ARRAY: {
            // Qualifiers of the array apply to its element type: they are
            // copied down and print right after it.
            Mod* hold = modifiers_;
            Mod adpm[4];
            adpm[0] = Mod{hold, dc, false, templates_};
            modifiers_ = &adpm[0];
            usize i = 1;
            for (Mod* p = hold; p != nullptr; p = p->next) {
                const u8 k = nd(p->node).kind;
                if (k != K_RESTRICT && k != K_VOLATILE && k != K_CONST) break;
                if (!p->printed) {
                    if (i >= 4) return set_error();
                    // The copy goes in front of the array on the chain, so that it binds to the
                    // element type. "KA5_i" prints "int const [5]".
                    adpm[i] = *p;
                    adpm[i].next = modifiers_;
                    modifiers_ = &adpm[i];
                    // Marks the original, so the function that pushed it does not print the
                    // qualifier again after the array.
                    p->printed = true;
                    ++i;
                }
            }
            comp(n.b);
            modifiers_ = hold;
            // An element type that is itself an array or function has taken this array in with its
            // own modifiers, copies included.
            if (adpm[0].printed) return;
            while (i > 1) {
                --i;
                mod(adpm[i].node);
            }
            array_type(dc, modifiers_);
            return;
        }
        case K_ARGLIST:
        case K_TARGLIST: list(dc); return;
        case K_OPERATOR: {
            const Operator& op = OPERATORS[n.aux];
            str("operator");
            const char first = op.name.data()[0];
            // Word operators need a space, as in "operator new"; symbols do not, as in
            // "operator+".
            if (is_lower(first)) ch(' ');
            Str name = op.name;
            // Removes the space the table keeps for expressions, so "delete " gives "operator
            // delete".
            if (name.data()[name.len() - 1] == ' ') name = name.prefix_unchecked(name.len() - 1);
            str(name);
            return;
        }
        case K_EXT_OPERATOR:
            str("operator ");
            comp(n.a);
            return;
        case K_CONVERSION: {
            // The type may use the parameters of the template the operator
            // is the name of.
            str("operator ");
            // Puts the enclosing template in scope for the target type: "_ZN1AcvT_IiEEv" prints
            // "A::operator int<int>()". Without it T_ would have nothing to resolve to.
            Tpl dpt{templates_, current_template_};
            if (current_template_ != 0) templates_ = &dpt;
            comp(n.a);
            if (current_template_ != 0) templates_ = dpt.next;
            return;
        }
        case K_CAST: comp(n.a); return;
        case K_NULLARY: expr_op(n.a); return;
        case K_UNARY: {
            const u32 op = n.a;
            u32 operand = n.b;
            const Operator* info = nd(op).kind == K_OPERATOR ? &OPERATORS[nd(op).aux] : nullptr;
            if (info != nullptr) {
                if (op_is(*info, "ad")) {
                    const Node& o = nd(operand);
                    // The address of a qualified function shows its name only, "&A::f", without
                    // the parameter list.
                    if (o.kind == K_TYPED && nd(o.a).kind == K_QUAL && nd(o.b).kind == K_FUNC_TYPE) operand = o.a;
                }
                if (nd(operand).kind == K_SUFFIX_ARGS) {
                    subexpr(nd(operand).a);
                    expr_op(op);
                    return;
                }
                if (op_is(*info, "sZ")) {
                    // The size of the pack is known at this point, so the number is printed in
                    // place of the expression.
                    num(pack_length(find_pack(operand)));
                    return;
                }
                if (op_is(*info, "sP")) {
                    u32 count = 0;
                    // Adds up a list in which an expansion counts for as many arguments as its
                    // pack has and any other argument counts for one.
                    for (u32 at = operand; at != 0 && nd(at).a != 0; at = nd(at).b) {
                        const u32 arg = nd(at).a;
                        if (nd(arg).kind == K_PACK_EXPANSION) {
                            count += pack_length(find_pack(nd(arg).a));
                        } else {
                            ++count;
                        }
                    }
                    num(count);
                    return;
                }
            }
            if (nd(op).kind != K_CAST) {
                expr_op(op);
            } else {
                // A cast operator prints as its type in parentheses, followed by the operand.
                ch('(');
                comp(nd(op).a);
                ch(')');
            }
            // "::" is followed directly by the name, without parentheses, even when the name is a
            // template.
            if (info != nullptr && op_is(*info, "gs")) {
                comp(operand);
            } else if (info != nullptr && op_is(*info, "st")) {
                ch('(');
                comp(operand);
                ch(')');
            } else {
                subexpr(operand);
            }
            return;
        }
        case K_BINARY: {
            const u32 op = n.a;
            const Node& args = nd(n.b);
            if (nd(op).kind != K_OPERATOR) return set_error();
            const Operator& info = OPERATORS[nd(op).aux];
            // The named casts have a form of their own: the target type in angle brackets, the
            // operand in parentheses.
            if (op_is(info, "sc") || op_is(info, "dc") || op_is(info, "cc") || op_is(info, "rc")) {
                expr_op(op);
                ch('<');
                comp(args.a);
                str(">(");
                comp(args.b);
                ch(')');
                return;
            }
            if (info.code[0] == 'f') {
                // A fold over a binary operator: (... op pack) or (pack op ...).
                ch('(');
                if (op_is(info, "fl")) {
                    str("...");
                    expr_op(args.a);
                    subexpr(args.b);
                } else {
                    subexpr(args.b);
                    expr_op(args.a);
                    str("...");
                }
                ch(')');
                return;
            }
            // A bare > inside a template argument would look like the closing bracket, so such a
            // comparison is wrapped as a whole.
            const bool gt = info.name.len() == 1 && info.name.data()[0] == '>';
            if (gt) ch('(');
            // A call shows the name of the function and not its whole signature, since the
            // arguments follow.
            if (op_is(info, "cl") && nd(args.a).kind == K_TYPED) {
                if (nd(nd(args.a).b).kind != K_FUNC_TYPE) set_error();
                subexpr(nd(args.a).a);
            } else {
                subexpr(args.a);
            }
            if (op_is(info, "ix")) {
                ch('[');
                comp(args.b);
                ch(']');
            } else {
                // A call has no symbol between callee and arguments. The argument list is not one
                // of the simple kinds, so subexpr() supplies its parentheses.
                if (!op_is(info, "cl")) expr_op(op);
                subexpr(args.b);
            }
            if (gt) ch(')');
            return;
        }
        case K_TRINARY: {
            const u32 op = n.a;
            // Undoes the nesting built by the parser: a1 holds the first part, a2 the other two.
            const Node& a1 = nd(n.b);
            const Node& a2 = nd(a1.b);
            if (nd(op).kind != K_OPERATOR) return set_error();
            const Operator& info = OPERATORS[nd(op).aux];
            if (info.code[0] == 'f') {
                // (init op ... op pack) and its mirror.
                ch('(');
                subexpr(a2.a);
                expr_op(a1.a);
                str("...");
                expr_op(a1.a);
                subexpr(a2.b);
                ch(')');
                return;
            }
            // The operator's name is the question mark and the colon is written here, so a
            // conditional prints as "(a)?(b) : (c)" with parentheses by operand kind.
            subexpr(a1.a);
            expr_op(op);
            subexpr(a2.a);
            str(" : ");
            subexpr(a2.b);
            return;
        }
        case K_LITERAL:
        case K_LITERAL_NEG: literal(dc); return;
        case K_DECLTYPE:
            str("decltype (");
            comp(n.a);
            ch(')');
            return;
        case K_PACK_EXPANSION: {
            const u32 a = find_pack(n.a);
            // No pack to expand, for instance outside any template, so the pattern is printed with
            // dots, close to how it was written.
            if (a == 0) {
                subexpr(n.a);
                str("...");
                return;
            }
            const u32 len = pack_length(a);
            const int hold = pack_index_;
            // Prints the pattern once for each element. "_Z1fIJicEEvDpT_" has a pack of two and
            // gives "void f<int, char>(int, char)". An empty pack prints nothing, and list() then
            // drops the separator before it.
            for (u32 i = 0; i < len && !error_; ++i) {
                pack_index_ = static_cast<int>(i);
                comp(n.a);
                if (i + 1 < len) str(", ");
            }
            pack_index_ = hold;
            return;
        }
        case K_LAMBDA:
            str("{lambda(");
            // A counter and not a flag, because a lambda's parameter types can contain another
            // lambda.
            ++lambda_arg_;
            if (n.a != 0) list(n.a);
            --lambda_arg_;
            str(")#");
            num(n.b + 1);
            ch('}');
            return;
        case K_UNNAMED:
            str("{unnamed type#");
            num(n.b + 1);
            ch('}');
            return;
        case K_DEFAULT_ARG:
            str("{default arg#");
            num(n.b + 1);
            str("}::");
            comp(n.a);
            return;
        case K_INIT_LIST:
            if (n.a != 0) comp(n.a);
            ch('{');
            comp(n.b);
            ch('}');
            return;
        case K_NUMBER: num(n.a); return;
        default: set_error(); return;
    }
}

}  // namespace

Recognized recognize(Str text) {
    const Recognized none{false, Str(), 0, Str()};
    // A cheap test first, so that text of another kind does not pay for building a Parser.
    if (!(text.len() >= 2 && text.data()[0] == '_' && text.data()[1] == 'Z')) return none;
    Parser parser(text);
    const u32 root = parser.parse_mangled();
    if (root == 0) return none;
    // A name whose template parameters cannot be resolved is not shown
    // half printed.
    Out silent(nullptr);
    Printer dry(parser, silent);
    // Tests the full form, which resolves return and parameter types as well. A name accepted here
    // may later be printed in the shorter form.
    dry.print_top(root, false);
    if (dry.error()) return none;
    return Recognized{true, text, 0, Str()};
}

// Parses the text again, since recognize() keeps no tree. With `alternate` only the function's
// name is printed, without return type and parameters. Text that does not parse is written
// unchanged.
void print(Str text, bool alternate, Out& out) {
    Parser parser(text);
    const u32 root = parser.parse_mangled();
    if (root == 0) return out.str(text);
    Printer printer(parser, out);
    printer.print_top(root, alternate);
}

}  // namespace zeph::stacktrace::demangle::internal::cpp
