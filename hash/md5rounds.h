#pragma once

// MD5's compression of one 64-byte block for any width of lanes (Ops: the word
// operations). Includes only standard headers that compile to no code of their
// own (docs/architecture.md, "MD5 side by side").

#include <cstdint>
#include <type_traits>

namespace md5rounds {

struct Constants
{
    static constexpr uint32_t INITIAL[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    static constexpr uint32_t K[64] = {
        0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
        0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
        0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
        0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
        0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
        0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
        0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
        0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
    };
    static constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
};

template <int Round, int I>
constexpr int messageWord()
{
    if constexpr (Round == 0)
        return I;
    else if constexpr (Round == 1)
        return (5 * I + 1) % 16;
    else if constexpr (Round == 2)
        return (3 * I + 5) % 16;
    else
        return (7 * I) % 16;
}

// The round's boolean function of b, c and d, on bits or on vectors.
template <typename Ops, int Round>
constexpr typename Ops::V boolean(typename Ops::V b, typename Ops::V c, typename Ops::V d)
{
    if constexpr (Round == 0)
        return Ops::bxor(d, Ops::band(b, Ops::bxor(c, d)));
    else if constexpr (Round == 1)
        return Ops::bxor(c, Ops::band(d, Ops::bxor(b, c)));
    else if constexpr (Round == 2)
        return Ops::bxor(Ops::bxor(b, c), d);
    else
        return Ops::bxor(c, Ops::bor(b, Ops::bnot(d)));
}

// The same function as the truth table of a three-input instruction: its
// value at the bit patterns that stand for b, c and d.
struct ByteOps
{
    using V = uint8_t;
    static constexpr V band(V a, V b) { return V(a & b); }
    static constexpr V bor(V a, V b) { return V(a | b); }
    static constexpr V bxor(V a, V b) { return V(a ^ b); }
    static constexpr V bnot(V a) { return V(~a); }
};
template <int Round>
constexpr int TRUTH_TABLE = boolean<ByteOps, Round>(0xf0, 0xcc, 0xaa);

// Whether Ops has such an instruction: ternary<table>(b, c, d), announced by
// TERNARY = true.
template <typename Ops, typename = void>
struct HasTernary : std::false_type
{
};
template <typename Ops>
struct HasTernary<Ops, std::void_t<decltype(Ops::TERNARY)>> : std::bool_constant<Ops::TERNARY>
{
};

template <typename Ops, int Round, int I>
inline void step(typename Ops::V &a, typename Ops::V b, typename Ops::V c, typename Ops::V d,
                 const typename Ops::V *m)
{
    using V = typename Ops::V;
    V f;
    if constexpr (HasTernary<Ops>::value)
        f = Ops::template ternary<TRUTH_TABLE<Round>>(b, c, d);
    else
        f = boolean<Ops, Round>(b, c, d);
    const V sum = Ops::add(Ops::add(a, f), Ops::add(Ops::set1(Constants::K[Round * 16 + I]), m[messageWord<Round, I>()]));
    a = Ops::add(b, Ops::template rotl<Constants::SHIFTS[Round][I % 4]>(sum));
}

template <typename Ops, int Round, int I = 0>
inline void round(typename Ops::V &a, typename Ops::V &b, typename Ops::V &c, typename Ops::V &d,
                  const typename Ops::V *m)
{
    if constexpr (I < 16) {
        step<Ops, Round, I>(a, b, c, d, m);
        step<Ops, Round, I + 1>(d, a, b, c, m);
        step<Ops, Round, I + 2>(c, d, a, b, m);
        step<Ops, Round, I + 3>(b, c, d, a, m);
        round<Ops, Round, I + 4>(a, b, c, d, m);
    }
}

// Advances state (a, b, c, d in one word each, per lane) by the block whose
// sixteen little-endian words, per lane, are m.
template <typename Ops>
inline void compress(typename Ops::V state[4], const typename Ops::V m[16])
{
    typename Ops::V a = state[0], b = state[1], c = state[2], d = state[3];
    round<Ops, 0>(a, b, c, d, m);
    round<Ops, 1>(a, b, c, d, m);
    round<Ops, 2>(a, b, c, d, m);
    round<Ops, 3>(a, b, c, d, m);
    state[0] = Ops::add(state[0], a);
    state[1] = Ops::add(state[1], b);
    state[2] = Ops::add(state[2], c);
    state[3] = Ops::add(state[3], d);
}

} // namespace md5rounds
