// engine/ClipSelection.cpp: the persistent selection's membership bitmap.
#include "engine/ClipSelection.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/Selection.h"

namespace {

// The bitmap only grows. Rebuild and Clear reset its entries to false without shrinking it, so it
// can be longer than the highest selected clip. Indices past its end read as not selected.
std::vector<bool> sMember;    // sMember[i]: clip i is selected
std::size_t sMemberCount = 0; // entries of the vector the bitmap was built from

// A vector rewritten behind our back (a different length) is noticed here;
// rewrites that keep the length must call RebuildSelectionMembership.
void CheckInStep()
{
    if (sMemberCount != gPersistantSelectionIndices.size())
        RebuildSelectionMembership();
}

} // namespace

void RebuildSelectionMembership()
{
    // Stale bits from clips no longer listed are cleared first, so only indices still in the
    // vector end true. A duplicate in the vector just sets the same bit again.
    std::fill(sMember.begin(), sMember.end(), false);
    for (int clip : gPersistantSelectionIndices) {
        // Negative indices never get a bit and are never reported as selected.
        if (clip < 0)
            continue;
        if (static_cast<std::size_t>(clip) >= sMember.size())
            sMember.resize(static_cast<std::size_t>(clip) + 1, false);
        sMember[static_cast<std::size_t>(clip)] = true;
    }
    sMemberCount = gPersistantSelectionIndices.size();
}

bool IsPersistantlySelected(int clip)
{
    CheckInStep();
    return clip >= 0 && static_cast<std::size_t>(clip) < sMember.size() && sMember[static_cast<std::size_t>(clip)];
}

bool AddPersistantSelection(int clip)
{
    // IsPersistantlySelected resyncs the bitmap first when the vector's length changed, so the
    // duplicate check sees a rewritten vector.
    if (clip < 0 || IsPersistantlySelected(clip))
        return false;
    if (static_cast<std::size_t>(clip) >= sMember.size())
        sMember.resize(static_cast<std::size_t>(clip) + 1, false);
    gPersistantSelectionIndices.push_back(clip);
    sMember[static_cast<std::size_t>(clip)] = true;
    sMemberCount = gPersistantSelectionIndices.size();
    return true;
}

bool RemovePersistantSelection(int clip)
{
    if (!IsPersistantlySelected(clip))
        return false;
    auto& v = gPersistantSelectionIndices;
    // Only the first occurrence is erased. The clips after it keep their relative pick order.
    v.erase(std::find(v.begin(), v.end(), clip));
    sMember[static_cast<std::size_t>(clip)] = false;
    sMemberCount = v.size();
    return true;
}

void ClearPersistantSelection()
{
    gPersistantSelectionIndices.clear();
    std::fill(sMember.begin(), sMember.end(), false);
    sMemberCount = 0;
}

int SelectionInspectorIndex()
{
    // The hovered clip wins over the persistent selection. With two or more persistent clips no
    // single one is chosen, so -1 results.
    if (gTempSelectionIndex != -1)
        return gTempSelectionIndex;
    if (gPersistantSelectionIndices.size() == 1)
        return gPersistantSelectionIndices.front();
    return -1;
}

int SpaceReleaseInspectorIndex()
{
    if (gTempSelectionIndex != -1)
        return gTempSelectionIndex;
    // Unlike SelectionInspectorIndex, a selection of several clips still yields one: its
    // first-picked clip, since the vector keeps pick order.
    if (!gPersistantSelectionIndices.empty())
        return gPersistantSelectionIndices.front();
    return -1;
}
