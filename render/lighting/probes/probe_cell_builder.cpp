/*
 * Turns probe positions and a list of tetrahedra into cells linked to their neighbours.
 * BuildProbeCells makes one cell per tetrahedron and records its faces by sorted probe indices.
 * PairSides then matches equal faces to link inner cells and hands each unmatched face over to
 * become a hull cell. Hull cells are linked the same way through their edges, and their
 * polynomials are worked out once the per-probe rays are summed and normalised. The record's cells
 * are replaced last, after the checks have passed. BuildProbeGrid lays out a regular grid, cuts it
 * into tetrahedra and sends a record of its own down the same path.
 */
#include "render/lighting/probes/probe_cell_builder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/reporting/report.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// A face (or an edge, third -1) by its sorted probe indices, with the cell and the vertex it lies
// opposite.
struct SideKey {
  int32_t sorted[3];
  int32_t cell;
  int32_t opposite;
};
bool SameSide(const SideKey& a, const SideKey& b) {
  return a.sorted[0] == b.sorted[0] && a.sorted[1] == b.sorted[1] && a.sorted[2] == b.sorted[2];
}
// Orders by the three indices alone, which puts equal sides next to each other, as PairSides
// needs. Cell and opposite take no part, so the two sides of a pair may arrive in either order and
// a link function has to treat them alike.
bool SideBefore(const SideKey& a, const SideKey& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.sorted[i] != b.sorted[i]) return a.sorted[i] < b.sorted[i];
  }
  return false;
}
SideKey MakeSide(int32_t a, int32_t b, int32_t c, int32_t cell, int32_t opposite) {
  SideKey key{{a, b, c}, cell, opposite};
  // Sorting gives a face the same key from either cell: (7, 2, 5) and (5, 7, 2) both become (2, 5,
  // 7). For an edge only the first two entries are sorted, so the -1 stays last instead of moving
  // to the front.
  std::sort(key.sorted, key.sorted + (c < 0 ? 2 : 3));
  if (c < 0) key.sorted[2] = -1;
  return key;
}

float Length(const Float3& v) { return std::sqrt(Dot(v, v)); }

// Sorts the sides and links each pair through link(a, b); sides without a partner go to lone(side).
template <class Link, class Lone>
void PairSides(DynamicArray<SideKey>& sides, Link link, Lone lone) {
  std::sort(sides.data, sides.data + sides.size, SideBefore);
  for (size_t i = 0; i < sides.size;) {
    if (i + 1 < sides.size && SameSide(sides.data[i], sides.data[i + 1])) {
      link(sides.data[i], sides.data[i + 1]);
      i += 2;
    } else {
      lone(sides.data[i]);
      i += 1;
    }
  }
}

// The inverse of the 3x3 matrix of columns a, b, c into the linear part of m; false when flat.
bool InvertColumns(const Float3& a, const Float3& b, const Float3& c, Matrix3x4& m) {
  // The rows of the inverse are the cross products of column pairs divided by the determinant a .
  // (b x c). BuildProbeCells passes the edges from probe 3 to probes 0, 1 and 2, so the matrix
  // times (q - P3) gives the weights of those three probes, and 1 minus their sum is the weight of
  // probe 3.
  const Float3 r0 = Cross(b, c), r1 = Cross(c, a), r2 = Cross(a, b);
  const double det = static_cast<double>(Dot(a, r0));
  // The limit is absolute, in cubed position units: perpendicular edges of 0.00005 give 1.25e-13
  // and count as flat. Only the magnitude is tested, so a tetrahedron may list its probes in
  // either orientation.
  if (std::fabs(det) < 1e-12) return false;
  const float inv = static_cast<float>(1.0 / det);
  const Float3 rows[3] = {r0 * inv, r1 * inv, r2 * inv};
  for (int r = 0; r < 3; ++r) {
    m.Get(r, 0) = rows[r].x;
    m.Get(r, 1) = rows[r].y;
    m.Get(r, 2) = rows[r].z;
    m.Get(r, 3) = 0.0f;
  }
  return true;
}

void SetRow(Matrix3x4& m, int row, const Float3& linear, float constant, float scale) {
  m.Get(row, 0) = linear.x * scale;
  m.Get(row, 1) = linear.y * scale;
  m.Get(row, 2) = linear.z * scale;
  m.Get(row, 3) = constant * scale;
}

// The polynomial of a hull cell: q lies in the face moved out by t when
// (q - P0(t)) . ((P2(t) - P0(t)) x (P1(t) - P0(t))) = 0, Pi(t) = Pi + t Ri; a cubic in t whose
// coefficients are linear in q, made monic, or a quadratic when the cubic term vanishes.
void SetHullPolynomial(ProbeTetrahedron& cell, const Float3 p[3], const Float3 r[3]) {
  // The cross product (e1 + t d1) x (e2 + t d2) expands to x0 + t x1 + t^2 x2. Its dot product
  // with q - P0 - t R0 has the t^3 coefficient a3, free of q, and the coefficients x2 . q + c2, x1
  // . q + c1 and x0 . q + c0 for t^2, t and 1, which fill rows 0, 1 and 2.
  const Float3 e1 = p[2] - p[0], e2 = p[1] - p[0], d1 = r[2] - r[0], d2 = r[1] - r[0];
  const Float3 x0 = Cross(e1, e2), x1 = Cross(e1, d2) + Cross(d1, e2), x2 = Cross(d1, d2);
  const float a3 = -Dot(r[0], x2);
  const float c2 = -Dot(p[0], x2) - Dot(r[0], x1);
  const float c1 = -Dot(p[0], x1) - Dot(r[0], x0);
  const float c0 = -Dot(p[0], x0);
  // Makes the test for a vanishing cubic term relative to the face's area and the ray's length.
  // The floor of 1e-6 keeps a zero ray from making size zero.
  const float size = Length(x0) * std::max(Length(r[0]), 1e-6f);
  if (std::fabs(a3) > 1e-4f * size) {
    cell.probes[3] = -1;
    SetRow(cell.matrix, 0, x2, c2, 1.0f / a3);
    SetRow(cell.matrix, 1, x1, c1, 1.0f / a3);
    SetRow(cell.matrix, 2, x0, c0, 1.0f / a3);
  } else {
    // The -2 tells this form from the monic cubic's -1. With three equal unit rays along the face
    // normal, x1 and x2 are zero: row 0 vanishes, row 1 gives -1 and row 2 the height h of q above
    // the face, which leaves -t + h = 0, so t = h.
    cell.probes[3] = -2;
    const float scale = 1.0f / size;
    SetRow(cell.matrix, 0, x2, c2, scale);
    SetRow(cell.matrix, 1, x1, c1, scale);
    SetRow(cell.matrix, 2, x0, c0, scale);
  }
}

}  // namespace

bool BuildProbeCells(ProbeSetRecord& record, const int32_t (*tetrahedra)[4], int32_t count) {
  const int32_t probes = static_cast<int32_t>(record.positions.size);
  const Float3* at = record.positions.data;
  TemporaryArray<ProbeTetrahedron> cells(kMemoryTagDefault);
  TemporaryArray<SideKey> faces(kMemoryTagDefault);
  TemporaryArray<SideKey> edges(kMemoryTagDefault);
  TemporaryArray<Float3> rays(kMemoryTagDefault);
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  // Each boundary face of n cells adds at most one hull cell: at most 4n cells, 3 edges each.
  if (!cells.array.ReserveElements(5 * n) || !faces.array.ReserveElements(4 * n) ||
      !edges.array.ReserveElements(12 * n) || !ResizeArrayElements(rays.array, record.positions.size, kMemoryTagDefault)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the cells of %d probe tetrahedra", count);
    return false;
  }
  for (size_t t = 0; t < n; ++t) {
    ProbeTetrahedron cell{};
    for (int i = 0; i < 4; ++i) {
      if (tetrahedra[t][i] < 0 || tetrahedra[t][i] >= probes) {
        ENGINE_ERROR("Probe tetrahedron %zu names probe %d of %d", t, tetrahedra[t][i], probes);
        return false;
      }
      cell.probes[i] = tetrahedra[t][i];
      cell.neighbours[i] = -1;
    }
    const Float3& v3 = at[cell.probes[3]];
    if (!InvertColumns(at[cell.probes[0]] - v3, at[cell.probes[1]] - v3, at[cell.probes[2]] - v3, cell.matrix)) {
      ENGINE_ERROR("Probe tetrahedron %zu is flat", t);
      return false;
    }
    cells.array.data[cells.array.size++] = cell;
    const int32_t* v = cell.probes;
    const int32_t cellIndex = static_cast<int32_t>(t);
    // Side i leaves out vertex i, so neighbours[i] is the cell across from probe i. The hull edges
    // below follow the same rule.
    faces.array.data[faces.array.size++] = MakeSide(v[1], v[2], v[3], cellIndex, 0);
    faces.array.data[faces.array.size++] = MakeSide(v[0], v[2], v[3], cellIndex, 1);
    faces.array.data[faces.array.size++] = MakeSide(v[0], v[1], v[3], cellIndex, 2);
    faces.array.data[faces.array.size++] = MakeSide(v[0], v[1], v[2], cellIndex, 3);
  }
  // Stays valid while hull cells are appended through it, because the room for all of them was
  // reserved above and the array does not have to grow.
  ProbeTetrahedron* c = cells.array.data;
  // Inner neighbours; each boundary face gets a hull cell facing away from the tetrahedron.
  PairSides(
      faces.array,
      [&](const SideKey& a, const SideKey& b) {
        c[a.cell].neighbours[a.opposite] = b.cell;
        c[b.cell].neighbours[b.opposite] = a.cell;
      },
      [&](const SideKey& side) {
        int32_t face[3], k = 0;
        for (int i = 0; i < 4; ++i) {
          if (i != side.opposite) face[k++] = c[side.cell].probes[i];
        }
        const Float3 inward = at[c[side.cell].probes[side.opposite]] - at[face[0]];
        // The cross product must point away from the tetrahedron, and swapping two corners flips
        // it. For corners (0,0,0), (1,0,0), (0,1,0) it is (0,0,-1): with the fourth vertex at
        // (0,0,1) the dot product is -1 and the order stays, with it at (0,0,-1) the corners are
        // swapped. SetHullPolynomial uses the same winding.
        if (Dot(Cross(at[face[2]] - at[face[0]], at[face[1]] - at[face[0]]), inward) > 0.0f) std::swap(face[1], face[2]);
        // Neighbour 3 leads back to the tetrahedron; the other three stay -1 until the edge pass
        // fills them.
        ProbeTetrahedron hull{{face[0], face[1], face[2], -1}, {-1, -1, -1, side.cell}, {}};
        const int32_t hullIndex = static_cast<int32_t>(cells.array.size);
        c[side.cell].neighbours[side.opposite] = hullIndex;
        c[cells.array.size++] = hull;
        const Float3 normal = Cross(at[face[2]] - at[face[0]], at[face[1]] - at[face[0]]);
        const float length = Length(normal);
        // Adds the unit normal, so a small face counts as much as a large one in the direction of
        // a probe's ray.
        for (int32_t probe : face) rays.array.data[probe] = rays.array.data[probe] + normal * (1.0f / length);
        edges.array.data[edges.array.size++] = MakeSide(face[1], face[2], -1, hullIndex, 0);
        edges.array.data[edges.array.size++] = MakeSide(face[0], face[2], -1, hullIndex, 1);
        edges.array.data[edges.array.size++] = MakeSide(face[0], face[1], -1, hullIndex, 2);
      });
  // An edge without a partner is passed over here; its neighbour stays -1 and the check below
  // rejects the whole set.
  PairSides(
      edges.array,
      [&](const SideKey& a, const SideKey& b) {
        c[a.cell].neighbours[a.opposite] = b.cell;
        c[b.cell].neighbours[b.opposite] = a.cell;
      },
      [](const SideKey&) {});
  // Has to wait until every hull face has added its normal, and must come before the polynomials,
  // which read the finished rays. A zero ray is left alone to avoid dividing by zero.
  for (Float3& ray : rays.array) {
    const float length = Length(ray);
    if (length > 0.0f) ray = ray * (1.0f / length);
  }
  for (size_t i = n; i < cells.array.size; ++i) {
    ProbeTetrahedron& hull = c[i];
    const Float3 p[3] = {at[hull.probes[0]], at[hull.probes[1]], at[hull.probes[2]]};
    const Float3 r[3] = {rays.array.data[hull.probes[0]], rays.array.data[hull.probes[1]],
                         rays.array.data[hull.probes[2]]};
    SetHullPolynomial(hull, p, r);
  }
  for (size_t i = 0; i < cells.array.size; ++i) {
    for (int32_t neighbour : c[i].neighbours) {
      if (neighbour < 0) {
        ENGINE_ERROR("The probe tetrahedra do not close into a hull");
        return false;
      }
    }
  }
  // Both reserved before either changes size.
  if (!record.tetrahedralization.tetrahedra.ReserveElements(cells.array.size) ||
      !record.tetrahedralization.hullRays.ReserveElements(rays.array.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu probe cells", cells.array.size);
    return false;
  }
  record.tetrahedralization.tetrahedra.size = cells.array.size;
  record.tetrahedralization.hullRays.size = rays.array.size;
  std::copy(c, c + cells.array.size, record.tetrahedralization.tetrahedra.data);
  std::copy(rays.array.data, rays.array.data + rays.array.size, record.tetrahedralization.hullRays.data);
  return true;
}

bool BuildProbeGrid(ProbeSetRecord& record, const Float3& origin, const Float3& spacing, int32_t nx, int32_t ny,
                    int32_t nz) {
  if (nx < 2 || ny < 2 || nz < 2) {
    ENGINE_ERROR("A probe grid needs at least two probes along each axis, not %d x %d x %d", nx, ny, nz);
    return false;
  }
  const size_t probes = static_cast<size_t>(nx) * ny * nz;
  // A 3 x 3 x 3 grid has 27 probes and 8 boxes, hence 48 tetrahedra; its surface of 48 triangles
  // adds as many hull cells.
  const size_t boxes = static_cast<size_t>(nx - 1) * (ny - 1) * (nz - 1);
  // Built aside and taken over only whole, so a failure leaves record as it was.
  ProbeSetRecord built;
  TemporaryArray<int32_t[4]> tetrahedra(kMemoryTagDefault);
  // Runs on each exit from here on. After a failure it frees the half-built arrays, after the
  // swaps at the end the ones record held before.
  auto freeBuilt = [&] {
    built.positions.FreeStorage();
    built.tetrahedralization.tetrahedra.FreeStorage();
    built.tetrahedralization.hullRays.FreeStorage();
  };
  if (!ResizeArrayElements(built.positions, probes, kMemoryTagDefault) ||
      !tetrahedra.array.ReserveElements(6 * boxes)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for a grid of %zu probes", probes);
    freeBuilt();
    return false;
  }
  auto index = [&](int32_t x, int32_t y, int32_t z) { return x + nx * (y + ny * z); };
  for (int32_t z = 0; z < nz; ++z) {
    for (int32_t y = 0; y < ny; ++y) {
      for (int32_t x = 0; x < nx; ++x) {
        built.positions.data[index(x, y, z)] = {origin.x + spacing.x * x, origin.y + spacing.y * y,
                                                 origin.z + spacing.z * z};
      }
    }
  }
  // Each box is cut along its main diagonal into the six paths from its lowest to its highest
  // corner; neighbouring boxes then share their face triangles.
  static const int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int32_t z = 0; z + 1 < nz; ++z) {
    for (int32_t y = 0; y + 1 < ny; ++y) {
      for (int32_t x = 0; x + 1 < nx; ++x) {
        for (const auto& order : kAxisOrders) {
          int32_t corner[3] = {x, y, z};
          // Each step moves one corner along one axis. In a 2 x 2 x 2 grid the order {1, 0, 2}
          // visits probes 0, 2, 3 and 7; each of the six orders starts at 0 and ends at 7.
          int32_t* out = tetrahedra.array.data[tetrahedra.array.size++];
          out[0] = index(corner[0], corner[1], corner[2]);
          for (int step = 0; step < 3; ++step) {
            ++corner[order[step]];
            out[step + 1] = index(corner[0], corner[1], corner[2]);
          }
        }
      }
    }
  }
  // Also rejects a spacing of zero along an axis, since the tetrahedra are then flat.
  if (!BuildProbeCells(built, tetrahedra.array.data, static_cast<int32_t>(tetrahedra.array.size))) {
    freeBuilt();
    return false;
  }
  std::swap(record.positions, built.positions);
  std::swap(record.tetrahedralization.tetrahedra, built.tetrahedralization.tetrahedra);
  std::swap(record.tetrahedralization.hullRays, built.tetrahedralization.hullRays);
  freeBuilt();
  return true;
}
