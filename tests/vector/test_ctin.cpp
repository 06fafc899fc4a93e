// The exact predicates against rational arithmetic in Python, and the
// constrained triangulation through its invariants.
#include "tests/support/testfiles.hpp"
#include "vector/ctin.hpp"
#include "vector/exactpredicates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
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
  testfiles::ScratchDir dir("vector");
  const std::string in = dir.file("signs_in.txt");
  const std::string out = dir.file("signs_out.txt");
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

namespace
{
// TRUE when the answer of locate holds p: a triangle that contains it (an
// infinite one when p lies outside its hull edge), or the vertex at p.
BOOL holds(const CTINtriangle* t, const CTINpoint* vertex, F32 x, F32 y)
{
  const CTINpoint p{x, y, 0.0f, -1};
  if (t == nullptr) return vertex == nullptr || (vertex->x == x && vertex->y == y);
  if (t->v[0] == nullptr) return orient_of(t->v[1], t->v[2], &p) >= 0.0;
  return orient_of(t->v[0], t->v[1], &p) >= 0.0 && orient_of(t->v[1], t->v[2], &p) >= 0.0 &&
         orient_of(t->v[2], t->v[0], &p) >= 0.0;
}

// Locates every point, compares with the exhaustive scan and returns what was
// printed meanwhile.
std::string locate_all(CTIN& ctin, const std::vector<std::array<F32, 2>>& points)
{
  testing::internal::CaptureStderr();
  I32 previous = -1;
  for (const auto& p : points)
  {
    // a walk that starts at the previous point's triangle finds p as well
    const CTINtriangle* near = ctin.locate(p[0], p[1], previous);
    const CTINpoint* near_vertex = ctin.located_vertex;
    EXPECT_TRUE(holds(near, near_vertex, p[0], p[1])) << p[0] << "/" << p[1];
    if (near) previous = ctin.index_of(near);
    const CTINtriangle* t = ctin.locate(p[0], p[1]);
    const CTINpoint* vertex = ctin.located_vertex;
    EXPECT_TRUE(holds(t, vertex, p[0], p[1])) << p[0] << "/" << p[1];
    EXPECT_EQ(t == nullptr, near == nullptr) << p[0] << "/" << p[1];
    if (t == nullptr) { EXPECT_EQ(vertex, near_vertex) << p[0] << "/" << p[1]; }
    const CTINtriangle* b = ctin.brute_locate(p[0], p[1]);
    // on an edge that is not constrained either triangle is an answer
    EXPECT_EQ(t == nullptr, b == nullptr) << p[0] << "/" << p[1];
    if (t == nullptr) { EXPECT_EQ(vertex, ctin.located_vertex) << p[0] << "/" << p[1]; }
  }
  return testing::internal::GetCapturedStderr();
}
} // namespace

TEST(CTIN, LocatingFindsEveryPointWithoutTheExhaustiveScan)
{
  // thirty points with segments among them: a walk that turns toward any edge
  // with the point beyond it runs in circles here
  CTINpoint p[30] = {
      {25.8363552f, 61.6559525f, 0, -1}, {23.0085068f, 30.6375351f, 0, -1}, {78.6283417f, 64.4661026f, 0, -1},
      {45.8319664f, 64.9054794f, 0, -1}, {54.5592232f, 45.8809509f, 0, -1}, {24.8183155f, 65.9736176f, 0, -1},
      {35.0010147f, 52.1283684f, 0, -1}, {61.9175415f, 87.738121f, 0, -1},  {72.2108307f, 82.1042938f, 0, -1},
      {90.1036224f, 99.8026199f, 0, -1}, {81.6392975f, 27.562994f, 0, -1},  {64.0580368f, 91.754158f, 0, -1},
      {69.1762924f, 63.1737518f, 0, -1}, {8.44977093f, 30.0724621f, 0, -1}, {68.5436554f, 34.7032738f, 0, -1},
      {98.1257553f, 82.4036942f, 0, -1}, {78.8777084f, 65.4052582f, 0, -1}, {20.3728828f, 98.805275f, 0, -1},
      {42.0551529f, 81.5037003f, 0, -1}, {95.9544678f, 36.0205688f, 0, -1}, {93.3546982f, 60.688633f, 0, -1},
      {35.0488777f, 3.92334509f, 0, -1}, {12.1055079f, 20.7529984f, 0, -1}, {36.291729f, 24.7020969f, 0, -1},
      {92.1699677f, 57.8502579f, 0, -1}, {70.6060333f, 66.6386185f, 0, -1}, {46.2184715f, 17.4145107f, 0, -1},
      {7.71491814f, 70.1770554f, 0, -1}, {67.1653519f, 64.8923492f, 0, -1}, {71.8726425f, 67.9992447f, 0, -1}};
  const int segments[][2] = {{27, 25}, {24, 15}, {21, 16}, {28, 25}, {4, 29},  {16, 12}, {12, 9},  {14, 21},
                             {10, 14}, {14, 26}, {21, 29}, {18, 7},  {9, 29},  {8, 27},  {11, 9},  {0, 21},
                             {0, 3},   {15, 20}, {0, 1},   {25, 28}, {23, 3},  {29, 4},  {21, 3}};
  CTIN ctin;
  ASSERT_TRUE(ctin.clean(200, FALSE));
  for (CTINpoint& v : p) ASSERT_EQ(ctin.add(&v), nullptr);
  for (const auto& s : segments) ASSERT_TRUE(ctin.constrain(&p[s[0]], &p[s[1]]));
  std::vector<std::array<F32, 2>> points;
  for (int i = -5; i < 105; i++)
    for (int j = -5; j < 105; j++) points.push_back({i + 0.5f, j + 0.5f});
  for (const CTINpoint& v : p) points.push_back({v.x, v.y});
  EXPECT_EQ(locate_all(ctin, points), "");

  // on a lattice, with a constrained ring: points on vertices, on edges, on
  // the lines of hull edges and outside the hull
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> grid(0, 12);
  for (int round = 0; round < 20; round++)
  {
    CTIN lattice;
    ASSERT_TRUE(lattice.clean(400, FALSE));
    std::vector<CTINpoint> v(60);
    for (CTINpoint& w : v) w = CTINpoint{(F32)grid(rng), (F32)grid(rng), 0.0f, -1};
    for (CTINpoint& w : v) lattice.add(&w);
    // vertices away from the centre, in the order of their angle, joined by constrained edges
    std::vector<CTINpoint*> ring;
    for (CTINpoint& w : v)
      if (w.t >= 0 && std::fabs(w.x - 6.0f) + std::fabs(w.y - 6.0f) >= 5.0f) ring.push_back(&w);
    std::sort(ring.begin(), ring.end(), [](const CTINpoint* a, const CTINpoint* b) {
      return std::atan2(a->y - 6.0, a->x - 6.0) < std::atan2(b->y - 6.0, b->x - 6.0);
    });
    for (size_t k = 0; k + 1 < ring.size(); k++) lattice.constrain(ring[k], ring[k + 1]);
    ASSERT_FALSE(lattice.failed());
    points.clear();
    for (int i = -4; i <= 32; i++)
      for (int j = -4; j <= 32; j++) points.push_back({i * 0.5f - 2.0f, j * 0.5f - 2.0f});
    EXPECT_EQ(locate_all(lattice, points), "") << "round " << round;
  }
}
