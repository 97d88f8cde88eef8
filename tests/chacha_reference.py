"""The random generator written out from its definition, word by word, for
known-answer tests: ChaCha keystream blocks (64-bit block counter, stream
number 0), the PCG32 seed expansion, 64-bit draws from consecutive words,
the chunk seeds, the unit values and the uniform rule."""

import math
import struct

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF
SIGMA = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574]


def _rotl(v, n):
    return ((v << n) | (v >> (32 - n))) & M32


def _quarter(x, a, b, c, d):
    x[a] = (x[a] + x[b]) & M32
    x[d] = _rotl(x[d] ^ x[a], 16)
    x[c] = (x[c] + x[d]) & M32
    x[b] = _rotl(x[b] ^ x[c], 12)
    x[a] = (x[a] + x[b]) & M32
    x[d] = _rotl(x[d] ^ x[a], 8)
    x[c] = (x[c] + x[d]) & M32
    x[b] = _rotl(x[b] ^ x[c], 7)


def block(key, counter, rounds=12):
    """The sixteen output words of one block."""
    state = SIGMA + list(key) + [counter & M32, counter >> 32, 0, 0]
    x = list(state)
    for _ in range(rounds // 2):
        _quarter(x, 0, 4, 8, 12)
        _quarter(x, 1, 5, 9, 13)
        _quarter(x, 2, 6, 10, 14)
        _quarter(x, 3, 7, 11, 15)
        _quarter(x, 0, 5, 10, 15)
        _quarter(x, 1, 6, 11, 12)
        _quarter(x, 2, 7, 8, 13)
        _quarter(x, 3, 4, 9, 14)
    return [(x[i] + state[i]) & M32 for i in range(16)]


def block_bytes(key, counter, rounds=12):
    return struct.pack("<16I", *block(key, counter, rounds))


def expand_seed(seed):
    """The eight key words: PCG32 steps, each output (XSH-RR) from the state
    just stepped."""
    s, key = seed, []
    for _ in range(8):
        s = (s * 0x5851F42D4C957F2D + 0xA17654E46FBE17F3) & M64
        x = (((s >> 18) ^ s) >> 27) & M32
        rot = s >> 59
        key.append(((x >> rot) | (x << ((32 - rot) & 31))) & M32)
    return key


class Stream:
    """The word stream of a generator seeded from a 64-bit value."""

    def __init__(self, seed):
        self.key = expand_seed(seed)
        self.counter = 0
        self.words = []

    def word(self):
        if not self.words:
            self.words = block(self.key, self.counter)
            self.counter += 1
        return self.words.pop(0)

    def draw(self):
        lo = self.word()
        return lo | (self.word() << 32)


def chunk_seed(seed, k):
    z = ((k * 0x9E3779B97F4A7C15) & M64) ^ seed
    z = (z + 0x9E3779B97F4A7C15) & M64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
    return z ^ (z >> 31)


def u52(x):
    return struct.unpack("<d", struct.pack("<Q", (x >> 12) | 0x3FF0000000000000))[0] - 1.0


def uniform_rule(low, high):
    """The uniform value on [low, high) as a function of one draw: low +
    scale * u52(x), the scale stepped down from high - low while low + scale *
    (1 - 2^-52) exceeds high, and a value that still rounds onto high
    replaced by the largest float below high."""
    scale = high - low
    while low + scale * (1 - 2.0**-52) > high:
        scale = struct.unpack("<d", struct.pack("<Q", struct.unpack("<Q", struct.pack("<d", scale))[0] - 1))[0]
    below = math.nextafter(high, low)
    return lambda x: min(low + scale * u52(x), below)


def u53(x):
    return (x >> 11) * 2.0**-53


def u53o(x):
    return ((x >> 11) + 1) * 2.0**-53


def _rotl64(v, n):
    return ((v << n) | (v >> (64 - n))) & M64


def siphash13(value):
    """SipHash-1-3 under the key (0, 0) of one 64-bit value's 8 bytes."""
    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def sip_round():
        v[0] = (v[0] + v[1]) & M64
        v[1] = _rotl64(v[1], 13) ^ v[0]
        v[0] = _rotl64(v[0], 32)
        v[2] = (v[2] + v[3]) & M64
        v[3] = _rotl64(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & M64
        v[3] = _rotl64(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & M64
        v[1] = _rotl64(v[1], 17) ^ v[2]
        v[2] = _rotl64(v[2], 32)

    for m in (value, 8 << 56):
        v[3] ^= m
        sip_round()
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(3):
        sip_round()
    return v[0] ^ v[1] ^ v[2] ^ v[3]
