// Mining throughput: one double SHA-256 of an 80-byte block header per work-item.
//
// The header's first 64 bytes are the same for every nonce, so the host hashes them once and
// passes the resulting SHA-256 state (the midstate). Each work-item then runs two compressions:
// the header's second block (its last 16 bytes, with the work-item's nonce, plus padding) and
// the hash of that 32-byte digest.
//
// Every word below is a SHA-256 message or state word, i.e. header bytes read big-endian; the
// host does any byte-order conversion.
//
// The rounds are straight-line code without branches, divergent control flow or atomics, so a
// CPU runtime can vectorise across work-items and a GPU runs its work-items in lock-step.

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

#define ROTR(x, n) rotate((x), (uint)(32 - (n)))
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

// One round; kw is the round constant plus the message word.
INLINE void sha_round(uint v[STATE_WORDS], uint kw)
{
    const uint t1 = v[7] + BSIG1(v[4]) + CH(v[4], v[5], v[6]) + kw;
    const uint t2 = BSIG0(v[0]) + MAJ(v[0], v[1], v[2]);
    v[7] = v[6];
    v[6] = v[5];
    v[5] = v[4];
    v[4] = v[3] + t1;
    v[3] = v[2];
    v[2] = v[1];
    v[1] = v[0];
    v[0] = t1 + t2;
}

// One compression of the block w into state. Loops are fully unrolled, so every index is a
// constant: the arrays live in registers and the message words that are constants (padding,
// length) fold into the rounds.
INLINE void compress(uint state[STATE_WORDS], uint w[BLOCK_WORDS])
{
    uint v[STATE_WORDS];
#pragma unroll
    for (int i = 0; i < STATE_WORDS; ++i)
        v[i] = state[i];

#pragma unroll
    for (int i = 0; i < BLOCK_WORDS; ++i)
        sha_round(v, K[i] + w[i]);
    // The schedule keeps sixteen words: each new one replaces the word sixteen rounds back.
#pragma unroll
    for (int i = BLOCK_WORDS; i < ROUND_COUNT; ++i)
    {
        const int j = i & (BLOCK_WORDS - 1);
        w[j] += SSIG1(w[(i - 2) & 15]) + w[(i - 7) & 15] + SSIG0(w[(i - 15) & 15]);
        sha_round(v, K[i] + w[j]);
    }

#pragma unroll
    for (int i = 0; i < STATE_WORDS; ++i)
        state[i] += v[i];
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

    // First hash: the header's second block, continuing from the midstate.
    uint state[STATE_WORDS] = {m0, m1, m2, m3, m4, m5, m6, m7};
    uint w[BLOCK_WORDS] = {tail0, tail1, tail2, firstNonce + n * nonceStep, PAD_WORD, 0, 0, 0,
                           0,     0,     0,     0,                          0,        0, 0, HEADER_BITS};
    compress(state, w);

    // Second hash: the 32-byte digest in one padded block.
    uint digest[STATE_WORDS];
    uint block[BLOCK_WORDS];
#pragma unroll
    for (int i = 0; i < STATE_WORDS; ++i)
    {
        digest[i] = IV[i];
        block[i] = state[i];
        block[STATE_WORDS + i] = 0;
    }
    block[STATE_WORDS] = PAD_WORD;
    block[BLOCK_WORDS - 1] = DIGEST_BITS;
    compress(digest, block);

    // Select the requested word without indexing (an indexed private array would leave
    // registers for memory).
    const uint k = digestWord & (STATE_WORDS - 1);
    uint word = digest[0];
#pragma unroll
    for (int i = 1; i < STATE_WORDS; ++i)
        word = k == (uint)i ? digest[i] : word;
    output[n] = word;
}
