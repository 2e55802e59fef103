// Where texture coordinates go: the routing to the texture units, held over a batch of
// changes and reset at every scene pass.
#include "material/texture.h"

#include <vector>

#include "engine/buffer.h"
#include "platform/exception.h"

namespace sauno {

// ---- Texture-coordinate routing -----------------------------------------------------------

namespace {
struct Routing {
    std::vector<int> units;
    TTexCoordRouting mode = TTexCoordRouting::tcrDrop;
    TTexCoordRouting requested = TTexCoordRouting::tcrDrop;
    bool secondWithheld = false;
    int updates = 0;
} routing;

TTexCoordRouting Effective(TTexCoordRouting mode)
{
    if (!routing.secondWithheld) return mode;
    if (mode == TTexCoordRouting::tcrDual) return TTexCoordRouting::tcrMain;
    if (mode == TTexCoordRouting::tcrSecond) return TTexCoordRouting::tcrDrop;
    return mode;
}
}  // namespace

void SetTexCoordRouting(TTexCoordRouting mode)
{
    routing.requested = mode;
    if (routing.updates == 0) routing.mode = Effective(mode);
}

namespace {
// Every scene pass starts with texture coordinates going to the first unit.
const bool mainRoutingAtEveryPass =
    (SetMainTexCoordRoutingHandler([] { SetTexCoordRouting(TTexCoordRouting::tcrMain); }), true);
}  // namespace

TTexCoordRouting TexCoordRouting() { return routing.mode; }

std::vector<int> TexCoordRoutedUnits()
{
    switch (routing.mode) {
        case TTexCoordRouting::tcrDrop: return {};
        case TTexCoordRouting::tcrMain: return {0};
        case TTexCoordRouting::tcrDual: return {0, 1};
        case TTexCoordRouting::tcrSecond: return {1};
        case TTexCoordRouting::tcrList: break;
    }
    std::vector<int> units;
    for (int unit : routing.units)
        if (unit != 1 || !routing.secondWithheld) units.push_back(unit);
    return units;
}

void SetTexCoordRoutingList(std::vector<int> units)
{
    routing.units = std::move(units);
    SetTexCoordRouting(TTexCoordRouting::tcrList);
}
void SetSecondTextureUnitWithheld(bool withheld) { routing.secondWithheld = withheld; }
void BeginTexCoordRoutingUpdate() { ++routing.updates; }

void EndTexCoordRoutingUpdate()
{
    if (routing.updates <= 0) throw EAssertionFailed();
    // A request made inside the bracket takes effect when the outermost one closes.
    if (--routing.updates == 0 && Effective(routing.requested) != routing.mode)
        routing.mode = Effective(routing.requested);
}

void RoutedTexCoord2f(float s, float t)
{
    switch (routing.mode) {
        case TTexCoordRouting::tcrDrop: break;
        case TTexCoordRouting::tcrMain: glTexCoord2f(s, t); break;
        case TTexCoordRouting::tcrDual:
            glTexCoord2f(s, t);
            [[fallthrough]];
        case TTexCoordRouting::tcrSecond: glMultiTexCoord2f(GL_TEXTURE1, s, t); break;
        case TTexCoordRouting::tcrList:
            for (int unit : TexCoordRoutedUnits()) glMultiTexCoord2f(GL_TEXTURE0 + static_cast<GLenum>(unit), s, t);
            break;
    }
}

}  // namespace sauno
