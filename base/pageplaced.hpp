// Memory at a chosen offset within a 4 KB page, for the objects that are
// read or written for every point.
//
// A load whose address agrees with a pending store's in the low 12 bits (the
// offset within a 4 KB page) waits for that store on many processors, although
// the two addresses differ. Where ordinary heap objects land within their
// pages depends on everything allocated before them (the length of the
// working folder's path, of the file names, ...), so a reader's point record,
// written for every point, could meet the filter's criteria, read for every
// point right after, at the same page offset in one folder and not in the
// next. The objects of the read loop are therefore placed by role:
//
//   [0x000, 0x800)  what a reader writes for every point: the reader object
//                   (its point record and point count) and its point source;
//   [0x800, 0x1000) the filter and its criteria, which a point only reads
//                   (except the count of the criterion that drops it, kept
//                   at the end of the page).
//
// Each object gets its own page-aligned block: the part of the block before
// the object is left unused. In the address-sanitizer build that part and the
// part after the object are marked unaddressable, so that an access beside a
// placed object is reported as one beside any heap object; the layout is that
// of the other builds.
#ifndef QUORVANE_PAGEPLACED_HPP
#define QUORVANE_PAGEPLACED_HPP

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_PAGEPLACED_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_PAGEPLACED_POISONED 1
#endif
#endif

namespace pageplaced
{
const size_t PAGE = 4096;

// The page offsets of the roles above.
const size_t READER_SLOT = 0x100;            // readers take turns at 0x000, 0x100, 0x200
const size_t READER_SLOTS = 3;
const size_t POINT_SOURCE = 0x540;           // the point source behind a reader
const size_t FILTER = 0x800;                 // the filter object
const size_t FILTER_CRITERIA_LIST = 0x840;   // its list of criteria
const size_t CRITERION_FIRST = 0x900;        // criteria take turns at 0x900, 0x980, ... 0xE80
const size_t CRITERION_SLOT = 0x80;
const size_t CRITERION_SLOTS = 12;
const size_t FILTER_COUNTS = 0xF80;          // the points each criterion dropped

// TRUE where the memory around each placed object is marked unaddressable.
#ifdef QUORVANE_PAGEPLACED_POISONED
const bool POISONED = true;
#else
const bool POISONED = false;
#endif

// size bytes that begin at the page offset `offset` (below PAGE) of a new
// page-aligned block; throws std::bad_alloc when there is no memory.
void* allocate(size_t size, size_t offset);
// Frees what allocate returned (nullptr is ignored).
void release(void* object) noexcept;
} // namespace pageplaced

#endif
