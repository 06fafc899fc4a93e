// The exact predicates against rational arithmetic in Python, and the
// constrained triangulation through its invariants.
#include "canopy_test_support.hpp"
#include "tools/sylvagrid/ctin.hpp"
#include "tools/sylvagrid/exactpredicates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <unistd.h>

namespace
{
std::string hex(F64 v)
{
  char text[64];
  snprintf(text, sizeof(text), "%a", v);
  return text;
}

int sign(F64 v)
{
  return (v > 0) - (v < 0);
}

struct Case
{
  BOOL incircle;
  F64 p[8];
};

// The signs the Python oracle computes with fractions.
std::vector<int> exact_signs(const std::vector<Case>& cases)
{
  const std::string in = temp_path("signs_in_" + std::to_string(getpid()) + ".txt");
  const std::string out = temp_path("signs_out_" + std::to_string(getpid()) + ".txt");
  {
    std::ofstream f(in);
    for (const Case& c : cases)
    {
      f << (c.incircle ? "i" : "o");
      for (int k = 0; k < (c.incircle ? 8 : 6); k++) f << " " << hex(c.p[k]);
      f << "\n";
    }
  }
  const std::string command = std::string(QUORVANE_PYTHON) + " " + QUORVANE_SOURCE_DIR +
                              "/tests/fixtures/exact_signs.py '" + in + "' '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<int> signs;
  std::ifstream f(out);
  int s;
  while (f >> s) signs.push_back(s);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return signs;
}
} // namespace

TEST(ExactPredicates, InitialisationGivesTheDoubleConstants)
{
  init_exact_predicates();
  const ExactPredicateConstants& k = get_exact_predicate_constants();
  EXPECT_EQ(k.epsilon, std::ldexp(1.0, -53));
  EXPECT_EQ(k.splitter, std::ldexp(1.0, 27) + 1.0);
  EXPECT_EQ(k.ccwerrboundA, (3.0 + 16.0 * k.epsilon) * k.epsilon);
  EXPECT_EQ(k.iccerrboundA, (10.0 + 96.0 * k.epsilon) * k.epsilon);
}

TEST(ExactPredicates, SignsEqualRationalArithmetic)
{
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<F64> coordinate(-1000.0, 1000.0);
  std::uniform_int_distribution<int> ulps(-3, 3);
  auto nudge = [&](F64 v) {
    for (int k = ulps(rng); k != 0; k += (k > 0) ? -1 : 1) v = std::nextafter(v, k > 0 ? INFINITY : -INFINITY);
    return v;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 400; i++)
  {
    // random points
    Case o{FALSE, {}}, c{TRUE, {}};
    for (F64& v : o.p) v = coordinate(rng);
    for (F64& v : c.p) v = coordinate(rng);
    cases.push_back(o);
    cases.push_back(c);
    // nearly collinear: a point on the line through two others, moved by a few ulps,
    // far from the origin where plain arithmetic loses the sign
    const F64 base = 1e6 * (1 + (i % 7));
    const F64 ax = base + coordinate(rng), ay = base + coordinate(rng);
    const F64 bx = base + coordinate(rng), by = base + coordinate(rng);
    const F64 t = (i % 5) * 0.25 - 0.25;
    Case line{FALSE, {ax, ay, bx, by, nudge(ax + t * (bx - ax)), nudge(ay + t * (by - ay))}};
    cases.push_back(line);
    // nearly cocircular: lattice points on a circle of radius 5 (scaled, shifted),
    // the fourth moved by a few ulps
    const F64 scale = 1.0 + (i % 3), shift = 1e5 * (i % 4) + 1.0; // no zeros: nudged they underflow
    Case circle{TRUE, {shift + 5 * scale, shift, shift + 3 * scale, shift + 4 * scale, shift - 4 * scale,
                       shift + 3 * scale, nudge(shift), nudge(shift - 5 * scale)}};
    cases.push_back(circle);
  }
  // points within a few ulps of (0.5, 0.5) against (12, 12) and (24, 24):
  // the plain formula gets many of these signs wrong
  const F64 ulp = std::ldexp(1.0, -53);
  for (int i = 0; i < 64; i++)
    cases.push_back(Case{FALSE, {0.5 + (i % 8) * ulp, 0.5 + (i / 8) * ulp, 12.0, 12.0, 24.0, 24.0}});
  const std::vector<int> expected = exact_signs(cases);
  ASSERT_EQ(expected.size(), cases.size());
  int zeros = 0, flips_of_plain_arithmetic = 0;
  for (size_t i = 0; i < cases.size(); i++)
  {
    const F64* p = cases[i].p;
    const F64 value = cases[i].incircle ? incircle_test(p, p + 2, p + 4, p + 6) : orientation_test(p, p + 2, p + 4);
    ASSERT_EQ(sign(value), expected[i]) << "case " << i;
    if (expected[i] == 0) { EXPECT_EQ(value, 0.0) << "case " << i; }
    zeros += (expected[i] == 0);
    if (!cases[i].incircle)
    {
      const F64 plain = (p[0] - p[4]) * (p[3] - p[5]) - (p[1] - p[5]) * (p[2] - p[4]);
      flips_of_plain_arithmetic += (sign(plain) != expected[i]);
    }
    // swapping two points flips the sign
    const F64 swapped = cases[i].incircle ? incircle_test(p + 2, p, p + 4, p + 6) : orientation_test(p + 2, p, p + 4);
    EXPECT_EQ(sign(swapped), -expected[i]);
  }
  // the table holds exact zeros and cases where plain arithmetic gets the sign wrong
  EXPECT_GT(zeros, 0);
  EXPECT_GT(flips_of_plain_arithmetic, 0);
}

namespace
{
F64 orient_of(const CTINpoint* a, const CTINpoint* b, const CTINpoint* c)
{
  const F64 pa[2] = {a->x, a->y}, pb[2] = {b->x, b->y}, pc[2] = {c->x, c->y};
  return orientation_test(pa, pb, pc);
}

// Checks the structure of the triangulation; returns the number of live
// triangles. constrained: the segments that must be constrained edges.
I32 check_triangulation(CTIN& ctin, const std::vector<std::pair<CTINpoint*, CTINpoint*>>& constrained)
{
  I32 live = 0;
  std::map<std::pair<const CTINpoint*, const CTINpoint*>, BOOL> edges; // directed edge -> constrained
  for (I32 i = 0; i < ctin.count(); i++)
  {
    const CTINtriangle* t = ctin.get(i);
    if (!(t->flags & CTIN_IN_USE)) continue;
    live++;
    if (t->v[0]) EXPECT_GT(orient_of(t->v[0], t->v[1], t->v[2]), 0.0) << "triangle " << i << " turns clockwise";
    else EXPECT_NE(t->v[1], nullptr);
    EXPECT_TRUE(t->v[1] && t->v[2]);
    for (I32 e = 0; e < 3; e++)
    {
      const I32 ref = t->n[e];
      EXPECT_GE(ref, 0);
      if (ref < 0) continue;
      const CTINtriangle* n = ctin.get(ref / 3);
      const I32 f = ref % 3;
      EXPECT_EQ(n->n[f], i * 3 + e) << "neighbours not symmetric";
      EXPECT_EQ(n->v[(f + 1) % 3], t->v[(e + 2) % 3]);
      EXPECT_EQ(n->v[(f + 2) % 3], t->v[(e + 1) % 3]);
      EXPECT_EQ((n->flags >> f) & 1, (t->flags >> e) & 1) << "constrained bit on one side only";
      edges[{t->v[(e + 1) % 3], t->v[(e + 2) % 3]}] = (t->flags >> e) & 1;
      // an edge that is not constrained is locally Delaunay
      if (!((t->flags >> e) & 1) && t->v[0] && n->v[0])
      {
        const CTINpoint* o = n->v[f];
        const F64 a[2] = {t->v[0]->x, t->v[0]->y}, b[2] = {t->v[1]->x, t->v[1]->y}, c[2] = {t->v[2]->x, t->v[2]->y};
        const F64 d[2] = {o->x, o->y};
        EXPECT_LE(incircle_test(a, b, c, d), 0.0) << "edge of triangle " << i << " not locally Delaunay";
      }
    }
  }
  for (const auto& s : constrained)
  {
    const auto it = edges.find({s.first, s.second});
    const auto back = edges.find({s.second, s.first});
    EXPECT_TRUE((it != edges.end() && it->second) || (back != edges.end() && back->second))
        << "segment (" << s.first->x << "/" << s.first->y << ")-(" << s.second->x << "/" << s.second->y << ") missing";
  }
  return live;
}
} // namespace

TEST(CTIN, RandomPointsAndAStarPolygonKeepEveryInvariant)
{
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> grid(0, 400); // on a lattice: many collinear and cocircular points
  for (int round = 0; round < 4; round++)
  {
    CTIN ctin;
    ASSERT_TRUE(ctin.clean(3000, FALSE));
    std::vector<CTINpoint> points(1200);
    I32 distinct = 0;
    for (CTINpoint& p : points)
    {
      p = CTINpoint{(F32)(grid(rng) * 0.25), (F32)(grid(rng) * 0.25), 0.0f, -1};
      CTINpoint* existing = ctin.add(&p);
      if (existing)
      {
        // a duplicate is reported, not added
        EXPECT_EQ(existing->x, p.x);
        EXPECT_EQ(existing->y, p.y);
      }
      else distinct++;
    }
    EXPECT_EQ(check_triangulation(ctin, {}), 2 * distinct - 2);
    // a star-shaped polygon through some of the vertices, by angle around the centre
    std::vector<CTINpoint*> ring;
    for (CTINpoint& p : points)
      if (p.t >= 0 && ring.size() < 60 && (std::fabs(p.x - 50) > 1 || std::fabs(p.y - 50) > 1)) ring.push_back(&p);
    std::sort(ring.begin(), ring.end(), [](const CTINpoint* a, const CTINpoint* b) {
      const F64 aa = std::atan2(a->y - 50.0, a->x - 50.0), ab = std::atan2(b->y - 50.0, b->x - 50.0);
      return aa < ab || (aa == ab && std::hypot(a->x - 50.0, a->y - 50.0) < std::hypot(b->x - 50.0, b->y - 50.0));
    });
    std::vector<std::pair<CTINpoint*, CTINpoint*>> segments;
    for (size_t k = 0; k < ring.size(); k++)
    {
      CTINpoint* a = ring[k];
      CTINpoint* b = ring[(k + 1) % ring.size()];
      ASSERT_TRUE(ctin.constrain(a, b)) << "round " << round << " segment " << k;
      // a segment through a vertex becomes two edges: check only those without one
      BOOL through_vertex = FALSE;
      for (const CTINpoint& p : points)
        if (&p != a && &p != b && p.t >= 0 && orient_of(a, b, &p) == 0.0 &&
            std::min(a->x, b->x) <= p.x && p.x <= std::max(a->x, b->x) && std::min(a->y, b->y) <= p.y &&
            p.y <= std::max(a->y, b->y))
          through_vertex = TRUE;
      if (!through_vertex) segments.push_back({a, b});
    }
    EXPECT_EQ(check_triangulation(ctin, segments), 2 * distinct - 2);
    // every vertex is found as itself
    for (const CTINpoint& p : points)
    {
      EXPECT_EQ(ctin.locate(p.x, p.y), nullptr);
      EXPECT_NE(ctin.located_vertex, nullptr);
      EXPECT_EQ(ctin.located_vertex->x, p.x);
    }
    EXPECT_FALSE(ctin.failed());
  }
}

TEST(CTIN, CollinearStartConstrainedEdgesAndCrossings)
{
  CTIN ctin;
  ASSERT_TRUE(ctin.clean(100, FALSE));
  CTINpoint p[8] = {{0, 0, 0, -1}, {2, 0, 0, -1}, {4, 0, 0, -1}, {2, 3, 0, -1},
                    {2, -3, 0, -1}, {0, 1, 0, -1}, {4, 1, 0, -1}, {1, 0, 0, -1}};
  // three collinear vertices wait for a fourth off their line
  for (int i = 0; i < 3; i++) EXPECT_EQ(ctin.add(&p[i]), nullptr);
  EXPECT_EQ(ctin.count(), 0);
  EXPECT_EQ(ctin.add(&p[3]), nullptr);
  EXPECT_EQ(check_triangulation(ctin, {}), 2 * 4 - 2);
  for (int i = 4; i < 7; i++) EXPECT_EQ(ctin.add(&p[i]), nullptr);
  EXPECT_EQ(check_triangulation(ctin, {}), 2 * 7 - 2);

  // a segment through a vertex: two constrained edges
  ASSERT_TRUE(ctin.constrain(&p[0], &p[2]));
  EXPECT_EQ(check_triangulation(ctin, {{&p[0], &p[1]}, {&p[1], &p[2]}}), 12);
  // a point on a constrained edge is dropped; on it nothing is found
  EXPECT_EQ(ctin.add(&p[7]), nullptr);
  EXPECT_EQ(p[7].t, -1);
  EXPECT_EQ(ctin.locate(1.0f, 0.0f), nullptr);
  EXPECT_EQ(ctin.located_vertex, nullptr);
  // constraining across a constrained edge fails and changes nothing
  std::vector<CTINtriangle> before(ctin.get(0), ctin.get(0) + ctin.count());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ctin.constrain(&p[5], &p[4]));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: crossing constraint segments\n");
  for (I32 i = 0; i < ctin.count(); i++)
    EXPECT_EQ(memcmp(&before[i], ctin.get(i), sizeof(CTINtriangle)), 0) << "triangle " << i << " changed";
  // an existing edge only gets its bits; a point far outside lies in an infinite triangle
  ASSERT_TRUE(ctin.constrain(&p[5], &p[3]));
  EXPECT_EQ(check_triangulation(ctin, {{&p[0], &p[1]}, {&p[1], &p[2]}, {&p[5], &p[3]}}), 12);
  const CTINtriangle* far = ctin.locate(100.0f, 100.0f);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->v[0], nullptr);
}

TEST(CTIN, ASegmentAcrossManyTrianglesAndLongChains)
{
  // two rows of vertices: a segment between the rows crosses every triangle of the strip
  const int n = 5200;
  CTIN ctin;
  ASSERT_TRUE(ctin.clean(2 * n + 10, FALSE));
  std::vector<CTINpoint> p;
  p.reserve(2 * n + 2);
  for (int i = 0; i < n; i++)
  {
    p.push_back(CTINpoint{(F32)i, 0.0f, 0.0f, -1});
    p.push_back(CTINpoint{(F32)i + 0.5f, 1.0f, 0.0f, -1});
  }
  p.push_back(CTINpoint{-1.0f, 0.5f, 0.0f, -1});
  p.push_back(CTINpoint{(F32)n + 1.0f, 0.5f, 0.0f, -1});
  for (CTINpoint& v : p) ASSERT_EQ(ctin.add(&v), nullptr);
  ASSERT_TRUE(ctin.constrain(&p[2 * n], &p[2 * n + 1]));
  EXPECT_EQ(check_triangulation(ctin, {{&p[2 * n], &p[2 * n + 1]}}), 2 * (2 * n + 2) - 2);
}
