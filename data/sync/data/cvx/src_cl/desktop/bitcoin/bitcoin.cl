// Mining throughput: one double SHA-256 of an 80-byte block header per work-item.
//
// The header's first 64 bytes are the same for every nonce, so the host hashes them once and
// passes the resulting SHA-256 state (the midstate). Each work-item then runs two compressions:
// the header's second block (its last 16 bytes, with the work-item's nonce, plus padding) and
// the hash of that 32-byte digest.
//
// Each work-item outputs one word of its double hash; the last rounds of the second compression
// run only as far as that word needs.
//
// Every word below is a SHA-256 message or state word, i.e. header bytes read big-endian; the
// host does any byte-order conversion.
//
// There is no divergent control flow and no atomics: the one-hash-per-work-item form is
// straight-line code, which a CPU runtime can vectorise across work-items, and the vector form
// below branches only on the digest word, which is the same for every work-item. A GPU runs its
// work-items in lock-step.

// Round constants of SHA-256.
__constant uint K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Initial hash value of SHA-256.
__constant uint IV[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#define HEADER_BITS 640u  // 80 bytes
#define DIGEST_BITS 256u  // 32 bytes
#define PAD_WORD 0x80000000u // the padding's leading one bit
#define STATE_WORDS 8
#define BLOCK_WORDS 16
#define ROUND_COUNT 64

// A CPU runtime vectorises across work-items with 256-bit vectors (eight lanes) even where the
// processor has 512-bit units. Where it does (the OpenCL compiler of a CPU runtime defines the
// target's feature macros), one work-item in sixteen hashes its own nonce and its fifteen
// neighbours' in uint16 vectors; MINING_SCALAR, a build option, keeps the per-work-item form.
#if defined(__AVX512F__) && !defined(MINING_SCALAR)
#define MINING_LANES 16
#endif

// The SHA-256 helpers serve both word types: uint for one hash per work-item, uint16 for
// sixteen. The rotation is written as two shifts, which work on either type and which the
// compiler turns into the processor's rotate where it has one.
#define ROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))
#define BSIG0(x) (ROTR(x, 2) ^ ROTR(x, 13) ^ ROTR(x, 22))
#define BSIG1(x) (ROTR(x, 6) ^ ROTR(x, 11) ^ ROTR(x, 25))
#define SSIG0(x) (ROTR(x, 7) ^ ROTR(x, 18) ^ ((x) >> 3))
#define SSIG1(x) (ROTR(x, 17) ^ ROTR(x, 19) ^ ((x) >> 10))
// Ch and Maj in their xor forms. Maj's (b ^ c) is the previous round's (a ^ b), so the
// compiler computes one xor per round for it.
#define CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
#define MAJ(a, b, c) ((b) ^ (((a) ^ (b)) & ((b) ^ (c))))

// Helpers are always inlined: a call left in the kernel body keeps a CPU runtime from
// vectorising across work-items.
#define INLINE __attribute__((always_inline)) inline

// One round; kw is the round constant plus the message word. The e-only round is for the last
// rounds before an e word of the digest: their new a is never read (d, which the new e needs,
// is the a of four rounds back), so a stays as it was.
#define DEFINE_ROUND(WORD)                                                                        \
    INLINE void next_state_##WORD(WORD v[STATE_WORDS], WORD t1, WORD a)                           \
    {                                                                                             \
        v[7] = v[6];                                                                              \
        v[6] = v[5];                                                                              \
        v[5] = v[4];                                                                              \
        v[4] = v[3] + t1;                                                                         \
        v[3] = v[2];                                                                              \
        v[2] = v[1];                                                                              \
        v[1] = v[0];                                                                              \
        v[0] = a;                                                                                 \
    }                                                                                             \
    INLINE void sha_round_##WORD(WORD v[STATE_WORDS], WORD kw)                                    \
    {                                                                                             \
        const WORD t1 = v[7] + BSIG1(v[4]) + CH(v[4], v[5], v[6]) + kw;                           \
        const WORD t2 = BSIG0(v[0]) + MAJ(v[0], v[1], v[2]);                                      \
        next_state_##WORD(v, t1, t1 + t2);                                                        \
    }                                                                                             \
    INLINE void sha_round_e_##WORD(WORD v[STATE_WORDS], WORD kw)                                  \
    {                                                                                             \
        const WORD t1 = v[7] + BSIG1(v[4]) + CH(v[4], v[5], v[6]) + kw;                           \
        next_state_##WORD(v, t1, v[0]);                                                           \
    }

// The message word of round i (16..63), computed in the sixteen-word schedule: each new word
// replaces the word sixteen rounds back.
#define SCHEDULE(w, i)                                                                            \
    (w[(i) & 15] += SSIG1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + SSIG0(w[((i) - 15) & 15]))

// Rounds first..last-1 of the block w on the working variables v, and a whole compression from
// round first. Loops are fully unrolled, so every index is a constant: the arrays live in
// registers and the message words that are constants (padding, length) fold into the rounds.
#define DEFINE_COMPRESS(WORD)                                                                     \
    INLINE void rounds_##WORD(WORD v[STATE_WORDS], WORD w[BLOCK_WORDS], const int first,          \
                              const int last)                                                     \
    {                                                                                             \
        _Pragma("unroll") for (int i = 0; i < ROUND_COUNT; ++i) if (i >= first && i < last)       \
            sha_round_##WORD(v, K[i] + (i < BLOCK_WORDS ? w[i] : SCHEDULE(w, i)));               \
    }                                                                                             \
    INLINE void compress_from_##WORD(WORD state[STATE_WORDS], WORD v[STATE_WORDS],                \
                                     WORD w[BLOCK_WORDS], const int first)                        \
    {                                                                                             \
        rounds_##WORD(v, w, first, ROUND_COUNT);                                                  \
        _Pragma("unroll") for (int i = 0; i < STATE_WORDS; ++i) state[i] += v[i];                 \
    }

// Word k of the second hash from its working variables after the rounds before TAIL_FIRST:
// IV[k] plus working variable k after round 63. That is the a of round 63 - k for k = 0..3, and
// the e of round 67 - k for k = 4..7; an e needs the a of four rounds before it and the e chain
// after that, so the rounds from 64 - k on compute e only.
#define TAIL_FIRST 57
// Where every work-item asks for the same word, as here: the rounds after that word are skipped.
#define DEFINE_DIGEST_WORD_BRANCHED(WORD)                                                         \
    INLINE WORD digest_word_##WORD(WORD v[STATE_WORDS], WORD w[BLOCK_WORDS], uint k)              \
    {                                                                                             \
        if (k >= STATE_WORDS / 2)                                                                 \
        {                                                                                         \
            _Pragma("unroll") for (int i = TAIL_FIRST; i < ROUND_COUNT; ++i)                      \
            {                                                                                     \
                const WORD kw = K[i] + SCHEDULE(w, i);                                            \
                if (i + k < ROUND_COUNT)                                                          \
                    sha_round_##WORD(v, kw);                                                      \
                else                                                                              \
                    sha_round_e_##WORD(v, kw);                                                    \
                if (i + k == ROUND_COUNT + 3)                                                     \
                    return v[4] + (WORD)IV[k];                                                    \
            }                                                                                     \
        }                                                                                         \
        _Pragma("unroll") for (int i = TAIL_FIRST; i < ROUND_COUNT; ++i)                          \
        {                                                                                         \
            sha_round_##WORD(v, K[i] + SCHEDULE(w, i));                                           \
            if (i + k == ROUND_COUNT - 1)                                                         \
                return v[0] + (WORD)IV[k];                                                        \
        }                                                                                         \
        return v[0] + (WORD)IV[0];                                                                \
    }
// Without branches, for a runtime that vectorises across work-items: every round, then the
// word chosen without indexing, which keeps the state in registers.
#define DEFINE_DIGEST_WORD_SELECT(WORD)                                                           \
    INLINE WORD digest_word_##WORD(WORD v[STATE_WORDS], WORD w[BLOCK_WORDS], uint k)              \
    {                                                                                             \
        rounds_##WORD(v, w, TAIL_FIRST, ROUND_COUNT);                                             \
        WORD word = v[0] + (WORD)IV[0];                                                           \
        _Pragma("unroll") for (int i = 1; i < STATE_WORDS; ++i)                                   \
            word = k == (uint)i ? v[i] + (WORD)IV[i] : word;                                      \
        return word;                                                                              \
    }

// Word k of the double hash of one header tail, from the working variables after round 3 of the
// first compression (rounds 0..2 take only the header's words, which every nonce shares).
#define DEFINE_DOUBLE_HASH(WORD)                                                                  \
    INLINE WORD double_hash_##WORD(const uint mid[STATE_WORDS], const uint shared[STATE_WORDS],   \
                                   uint tail0, uint tail1, uint tail2, WORD nonce, uint k)        \
    {                                                                                             \
        WORD state[STATE_WORDS];                                                                  \
        WORD v[STATE_WORDS];                                                                      \
        _Pragma("unroll") for (int i = 0; i < STATE_WORDS; ++i)                                   \
        {                                                                                         \
            state[i] = (WORD)mid[i];                                                              \
            v[i] = (WORD)shared[i];                                                               \
        }                                                                                         \
        WORD w[BLOCK_WORDS] = {(WORD)tail0, (WORD)tail1, (WORD)tail2, nonce, (WORD)PAD_WORD,      \
                               (WORD)0,     (WORD)0,     (WORD)0,     (WORD)0, (WORD)0,           \
                               (WORD)0,     (WORD)0,     (WORD)0,     (WORD)0, (WORD)0,           \
                               (WORD)HEADER_BITS};                                                \
        compress_from_##WORD(state, v, w, SHARED_ROUNDS);                                         \
                                                                                                  \
        WORD block[BLOCK_WORDS];                                                                  \
        _Pragma("unroll") for (int i = 0; i < STATE_WORDS; ++i)                                   \
        {                                                                                         \
            v[i] = (WORD)IV[i];                                                                   \
            block[i] = state[i];                                                                  \
            block[STATE_WORDS + i] = (WORD)0;                                                     \
        }                                                                                         \
        block[STATE_WORDS] = (WORD)PAD_WORD;                                                      \
        block[BLOCK_WORDS - 1] = (WORD)DIGEST_BITS;                                               \
        rounds_##WORD(v, block, 0, TAIL_FIRST);                                                   \
        return digest_word_##WORD(v, block, k);                                                   \
    }

// Rounds of the first compression that use only the header's words.
#define SHARED_ROUNDS 3

// One hash per work-item: a CPU runtime vectorises across work-items only over straight-line
// code, so the digest word is selected rather than branched to.
DEFINE_ROUND(uint)
DEFINE_COMPRESS(uint)
DEFINE_DIGEST_WORD_SELECT(uint)
DEFINE_DOUBLE_HASH(uint)
#ifdef MINING_LANES
DEFINE_ROUND(uint16)
DEFINE_COMPRESS(uint16)
DEFINE_DIGEST_WORD_BRANCHED(uint16)
DEFINE_DOUBLE_HASH(uint16)
#endif

// The working variables after the rounds every nonce shares.
INLINE void shared_rounds(const uint mid[STATE_WORDS], uint tail0, uint tail1, uint tail2,
                          uint v[STATE_WORDS])
{
#pragma unroll
    for (int i = 0; i < STATE_WORDS; ++i)
        v[i] = mid[i];
    sha_round_uint(v, K[0] + tail0);
    sha_round_uint(v, K[1] + tail1);
    sha_round_uint(v, K[2] + tail2);
}

// m0..m7: the midstate of the header's first 64 bytes.
// tail0..tail2: the header's bytes 64..75 (end of the merkle root, time, bits).
// firstNonce, nonceStep: the nonce word (header bytes 76..79) of work-item n is
//   firstNonce + n * nonceStep.
// output: per work-item, word digestWord (0..7, taken modulo 8) of the double SHA-256.
__kernel void opencl_process(uint m0, uint m1, uint m2, uint m3, uint m4, uint m5, uint m6, uint m7,
                             uint tail0, uint tail1, uint tail2, uint firstNonce,
                             __global uint* output, uint nonceStep, uint digestWord)
{
    const uint n = (uint)get_global_id(0);
    const uint k = digestWord & (STATE_WORDS - 1);
    const uint mid[STATE_WORDS] = {m0, m1, m2, m3, m4, m5, m6, m7};
    uint shared[STATE_WORDS];
    shared_rounds(mid, tail0, tail1, tail2, shared);

#ifdef MINING_LANES
    // Lanes are counted from the global offset, so every work-item belongs to exactly one lane
    // group whatever the global and local sizes; the last group may be partial.
    const uint offset = (uint)get_global_offset(0);
    const uint end = offset + (uint)get_global_size(0);
    if ((n - offset) % MINING_LANES != 0)
        return;
    const uint16 lane = (uint16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const uint16 nonce = firstNonce + ((uint16)n + lane) * nonceStep;
    const uint16 words = double_hash_uint16(mid, shared, tail0, tail1, tail2, nonce, k);
    if (end - n >= MINING_LANES)
    {
        vstore16(words, 0, output + n);
        return;
    }
    const uint count = end - n;
    uint lanes[MINING_LANES];
    vstore16(words, 0, lanes);
    for (uint i = 0; i < count; ++i)
        output[n + i] = lanes[i];
#else
    output[n] = double_hash_uint(mid, shared, tail0, tail1, tail2, firstNonce + n * nonceStep, k);
#endif
}
