// Helpers of the sylvagrid tests: selections described like command lines,
// cells of points, and the Python oracle.
#ifndef QUORVANE_CANOPY_TEST_SUPPORT_HPP
#define QUORVANE_CANOPY_TEST_SUPPORT_HPP

#include "tools/sylvagrid/canopyaccumulator.hpp"
#include "tools/sylvagrid/metricselection.hpp"
#include "tests/support/testfiles.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct CellPoint
{
  I32 Z;
  U16 intensity;
  U8 return_number;
};

// The option values of a selection, as a user would give them.
struct SelectionOptions
{
  std::set<std::string> flags; // "max", "int_avg", "gap", ...
  std::vector<I32> p, b, int_p, int_c, int_d;
  std::vector<F32> c, d, vc;
  F32 height_cutoff = 1.37f;
  F32 cover_cutoff = -1.0f; // below 0: same as the height cutoff
  F32 s_upper = 100.0f, b_upper = 100.0f;

  // Builds the selection in this order: flags and lists copied, lists sorted ascending, interval
  // counts and needed flags set, then both cutoffs quantized with the given z scale and offset.
  MetricSelection make(F64 z_scale, F64 z_offset) const
  {
    MetricSelection s;
    // A flag is TRUE only when its name is in flags; a name that is not looked up here sets
    // nothing.
    auto f = [&](const char* name) { return (BOOL)(flags.count(name) > 0); };
    s.abv = f("abv"); s.all = f("all"); s.min = f("min"); s.max = f("max"); s.avg = f("avg"); s.qav = f("qav");
    s.std = f("std"); s.ske = f("ske"); s.kur = f("kur"); s.hom = f("hom");
    s.int_min = f("int_min"); s.int_max = f("int_max"); s.int_avg = f("int_avg"); s.int_qav = f("int_qav");
    s.int_std = f("int_std"); s.int_ske = f("int_ske"); s.int_kur = f("int_kur");
    s.cov = f("cov"); s.dns = f("dns"); s.gap = f("gap"); s.fractions = f("fractions");
    s.height_percentiles = p; s.height_bincentiles = b; s.height_count_breaks = c; s.height_density_breaks = d;
    s.vci_bin_sizes = vc; s.intensity_percentiles = int_p; s.intensity_count_breaks = int_c;
    s.intensity_density_breaks = int_d;
    // Sorting lets a test give values in any order; duplicates are kept.
    for (auto* l : {&s.height_percentiles, &s.height_bincentiles, &s.intensity_percentiles, &s.intensity_count_breaks,
                    &s.intensity_density_breaks})
      std::sort(l->begin(), l->end());
    std::sort(s.height_count_breaks.begin(), s.height_count_breaks.end());
    std::sort(s.height_density_breaks.begin(), s.height_density_breaks.end());
    s.s_upper = s_upper;
    s.b_upper = b_upper;
    s.set_interval_counts();
    s.set_needed_flags();
    // A negative cover cutoff takes the height cutoff, so the defaults give 1.37 for both.
    s.quantize_cutoffs(height_cutoff, cover_cutoff < 0 ? height_cutoff : cover_cutoff, z_scale, z_offset);
    return s;
  }

  // The same options as a JSON object for the oracle: flags sorted by name, each as true, every
  // list written even when empty, and cover_cutoff only when it is 0 or more. For flags {"max"}
  // and p {50} it starts {"max": true, "p": [50], "b": [], and ends with "s_upper" and "b_upper",
  // so no comma is left before the brace.
  std::string json() const
  {
    std::ostringstream o;
    // Seventeen digits let each value, widened from single precision, read back as the same
    // number.
    o.precision(17);
    o << "{";
    for (const std::string& name : flags) o << "\"" << name << "\": true, ";
    auto list = [&](const char* name, const auto& v) {
      o << "\"" << name << "\": [";
      for (size_t i = 0; i < v.size(); i++) o << (i ? ", " : "") << (F64)v[i];
      o << "], ";
    };
    list("p", p); list("b", b); list("c", c); list("d", d); list("vc", vc);
    list("int_p", int_p); list("int_c", int_c); list("int_d", int_d);
    o << "\"height_cutoff\": " << (F64)height_cutoff << ", ";
    if (cover_cutoff >= 0) o << "\"cover_cutoff\": " << (F64)cover_cutoff << ", ";
    o << "\"s_upper\": " << (F64)s_upper << ", \"b_upper\": " << (F64)b_upper << "}";
    return o.str();
  }
};

inline void fill(CanopyAccumulator& a, const std::vector<CellPoint>& points, const MetricSelection& s)
{
  // Points go in vector order, all with the same selection.
  for (const CellPoint& p : points) a.add(p.Z, p.intensity, p.return_number, s);
}

inline std::string temp_path(const std::string& name)
{
  // Only the path is built; no folder is made.
  return std::string(QUORVANE_BINARY_DIR) + "/tests/sylvagrid/" + name;
}

inline std::string oracle_script()
{
  return testfiles::fixture_script("canopy_oracle.py");
}

using testfiles::read_file;

#endif
