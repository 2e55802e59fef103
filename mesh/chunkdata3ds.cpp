// The failure of a 3DS chunk and the searches of the chunk tree.
#include "mesh/chunkdata3ds.h"

#include <cstdio>

namespace sauno::chunks3ds {

namespace {

// Formats an ID as "0x" and four uppercase hex digits. For example, 10 becomes "0x000A". The
// buffer holds those six characters and the terminating zero.
std::string Hex(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

// Builds the prefix of every error message. For example, ID 16 at offset 1234 gives "Chunk 0x0010
// at offset 1234: ".
std::string Where(uint16_t id, uint32_t position)
{
    return "Chunk " + Hex(id) + " at offset " + std::to_string(position) + ": ";
}

}  // namespace

[[noreturn]] void Fail(const TChunk3DS& chunk, const std::string& what)
{
    throw E3DSError(Where(chunk.id, chunk.position) + what);
}

// Tests `from` itself before its children, so a search can return the starting chunk. Children are
// searched in file order, and the first match wins.
const TChunk3DS* FindDepthFirst(const TChunk3DS& from, uint16_t id)
{
    if (from.id == id) return &from;
    for (const auto& child : from.children)
        if (const TChunk3DS* found = FindDepthFirst(*child, id)) return found;
    return nullptr;
}

// Before descending into a child, checks that child's own ID. The run then takes every later
// sibling with the ID, even ones after chunks of other IDs. The result is empty when nothing
// matches.
std::vector<const TChunk3DS*> FindRun(const TChunk3DS& under, uint16_t id)
{
    std::vector<const TChunk3DS*> run;
    for (size_t i = 0; i < under.children.size(); ++i) {
        if (under.children[i]->id == id) {
            for (size_t j = i; j < under.children.size(); ++j)
                if (under.children[j]->id == id) run.push_back(under.children[j].get());
            return run;
        }
        run = FindRun(*under.children[i], id);
        if (!run.empty()) return run;
    }
    return run;
}

// Looks only at immediate children and returns the first match.
const TChunk3DS* DirectChild(const TChunk3DS& chunk, uint16_t id)
{
    for (const auto& child : chunk.children)
        if (child->id == id) return child.get();
    return nullptr;
}

// Searches at any depth but never tests `chunk` itself.
bool HasBelow(const TChunk3DS& chunk, uint16_t id)
{
    for (const auto& child : chunk.children)
        if (child->id == id || HasBelow(*child, id)) return true;
    return false;
}

}  // namespace sauno::chunks3ds
