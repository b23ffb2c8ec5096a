#pragma once

namespace cvx::dsp
{

/** The largest magnitude the processor frame hands a processor: 10^18, about 360 dB above
    full scale. No audio comes near it, yet a sample this large times every gain a processor
    may apply (10^20 in all) or times another such sample still fits a float, so no stage
    overflows into an infinity, and from there into a NaN that its state would keep. */
constexpr float largestSample = 1.0e18f;

/** x where |x| <= limit, the nearer of -limit and limit beyond that, 0 for a NaN or an
    infinity. */
forcedinline float finiteSample (float x, float limit) noexcept
{
    if (std::abs (x) <= limit)
        return x;

    return std::isfinite (x) ? std::copysign (limit, x) : 0.0f;
}

/** True when some sample is a NaN, an infinity or larger in magnitude than limit. Reads only:
    four samples to a compare where the processor has SSE. */
inline bool hasSampleBeyond (const float* samples, int numSamples, float limit) noexcept
{
    int i = 0;
    int beyond = 0;

   #if CVX_USE_SSE_INTRINSICS
    const auto magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto limits = _mm_set1_ps (limit);
    auto flags = _mm_setzero_ps();

    // "Not (|x| <= limit)" holds beyond the limit, for an infinity and for a NaN.
    for (; i + 8 <= numSamples; i += 8)
    {
        const auto a = _mm_and_ps (_mm_loadu_ps (samples + i), magnitudeBits);
        const auto b = _mm_and_ps (_mm_loadu_ps (samples + i + 4), magnitudeBits);
        flags = _mm_or_ps (flags, _mm_or_ps (_mm_cmpnle_ps (a, limits), _mm_cmpnle_ps (b, limits)));
    }

    beyond = _mm_movemask_ps (flags);
   #endif

    for (; i < numSamples; ++i)
        beyond |= ! (std::abs (samples[i]) <= limit);

    return beyond != 0;
}

/** Replaces every NaN and infinity among the samples with 0 and brings finite samples beyond
    ±limit to the limit, in place; the others are left exactly as they are. Returns true when
    any sample changed. A block with nothing to replace is only read, so the usual case costs
    one compare per sample. Any thread; allocates nothing. */
inline bool makeSamplesFinite (float* samples, int numSamples, float limit) noexcept
{
    if (! hasSampleBeyond (samples, numSamples, limit))
        return false;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = finiteSample (samples[i], limit);

    return true;
}

} // namespace cvx::dsp
