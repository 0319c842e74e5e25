/*
 * Turns one layer's atomic parameter values into a plain struct of floats that the renderer can
 * read without further atomic loads. `read` fills every field from an object whose members are
 * pointers to `std::atomic<float>` with the same names. Each load is relaxed and independent of
 * the others, so a snapshot taken while values are being stored may mix old and new fields.
 */
#pragma once

#include <atomic>

namespace kestrune
{
// One layer's parameter values as the renderer uses them, read once per render call so that a
// voice sees one consistent set for the whole sub-block. Field names are the short names.
struct LayerSettings
{
    // These defaults only hold for a struct that never passes through `read`. `loop`, `mute` and
    // `reverse` are switches stored as floats, and `LoopRegion::of` counts `loop` >= 0.5 as on.
    // `loopmode` is truncated there and clamped to 0..2.
    float root = 60, loop = 0, start = 0, end = 1, level = 0.7f, pan = 0, tune = 0, keytrack = 100,
          playstart = 0, playend = 1, crossfade = 0, loopmode = 0, filter = 0, cutoff = 18000,
          reso = 0, fvelo = 0, fkey = 0, fwheel = 0, ampvelo = 1, ampdepth = 1, pitchdepth = 0,
          pitchvelo = 0, filterdepth = 0, filtervelo = 0, plforate = 1, plfodepth = 0,
          plfovelo = 0, plfokey = 0, plfowheel = 0, flforate = 1, flfodepth = 0, flfovelo = 0,
          flfokey = 0, flfowheel = 0, alforate = 1, alfodepth = 0, alfovelo = 0, alfokey = 0,
          alfowheel = 0, mute = 0, reverse = 0;

    // Reads every field from a set of raw-value pointers with the same names
    // (KestruneProcessor::LayerValues).
    template <typename Values>
    static LayerSettings read(const Values& v) noexcept
    {
        // Each pointer is dereferenced without a check, so every member of `Values` must point to
        // a live atomic.
        const auto get = [](const std::atomic<float>* value) { return value->load(std::memory_order_relaxed); };
        // Every field is overwritten below. A field added to the struct without its own line here
        // keeps its default value.
        LayerSettings s;
        s.root = get(v.root);
        s.loop = get(v.loop);
        s.start = get(v.start);
        s.end = get(v.end);
        s.level = get(v.level);
        s.pan = get(v.pan);
        s.tune = get(v.tune);
        s.keytrack = get(v.keytrack);
        s.playstart = get(v.playstart);
        s.playend = get(v.playend);
        s.crossfade = get(v.crossfade);
        s.loopmode = get(v.loopmode);
        s.filter = get(v.filter);
        s.cutoff = get(v.cutoff);
        s.reso = get(v.reso);
        s.fvelo = get(v.fvelo);
        s.fkey = get(v.fkey);
        s.fwheel = get(v.fwheel);
        s.ampvelo = get(v.ampvelo);
        s.ampdepth = get(v.ampdepth);
        s.pitchdepth = get(v.pitchdepth);
        s.pitchvelo = get(v.pitchvelo);
        s.filterdepth = get(v.filterdepth);
        s.filtervelo = get(v.filtervelo);
        s.plforate = get(v.plforate);
        s.plfodepth = get(v.plfodepth);
        s.plfovelo = get(v.plfovelo);
        s.plfokey = get(v.plfokey);
        s.plfowheel = get(v.plfowheel);
        s.flforate = get(v.flforate);
        s.flfodepth = get(v.flfodepth);
        s.flfovelo = get(v.flfovelo);
        s.flfokey = get(v.flfokey);
        s.flfowheel = get(v.flfowheel);
        s.alforate = get(v.alforate);
        s.alfodepth = get(v.alfodepth);
        s.alfovelo = get(v.alfovelo);
        s.alfokey = get(v.alfokey);
        s.alfowheel = get(v.alfowheel);
        s.mute = get(v.mute);
        s.reverse = get(v.reverse);
        return s;
    }
};
} // namespace kestrune
