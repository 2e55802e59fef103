/*
 * Checks material libraries and materials: unique, case-sensitive entry names, references from a
 * material to a library entry with their user lists, refusal of over-long or cyclic chains,
 * teardown in either order, copying with Assign, the texture matrix, and reading libraries from a
 * scene description. The MaterialApply fixture opens a 16 x 16 window with a current GL context,
 * so Apply and Revert can be checked against real GL state. Both go through the fixture's
 * TStateCache, which rci points to, and ResetForPass makes that cache send its defaults again.
 * Most tests make a library with new under a TComponent owner, add entries with Add and name them
 * before anything refers to them.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
#include <string>

#include "engine/context.h"
#include "engine/statecache.h"
#include "material/material.h"
#include "material/material_classes.h"
#include "material/texture.h"
#include "platform/exception.h"
#include "platform/window.h"
#include "runtime/reader.h"

using namespace sauno;

TEST(MaterialLibrary, NamesAreExactAndUnique)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    // Unnamed entries get LibMaterial and then a number: the first is LibMaterial, the next
    // LibMaterial1.
    TLibMaterial& first = library->Add();
    EXPECT_EQ(first.Name(), "LibMaterial");
    EXPECT_EQ(library->Add().Name(), "LibMaterial1");
    first.SetName("kivet");
    TLibMaterial& second = library->Add();
    // A duplicate name gets a number appended, so the second kivet becomes kivet1 and lookups keep
    // reaching the first.
    second.SetName("kivet");
    EXPECT_EQ(second.Name(), "kivet1");
    EXPECT_EQ(library->MaterialByName("kivet"), &first);
    EXPECT_EQ(library->MaterialByName("KIVET"), nullptr);  // letter case counts
    EXPECT_EQ(library->MaterialByName("kivet1"), &second);
    // The static form takes the library as a pointer and gives null for a null library.
    EXPECT_EQ(TMaterialLibrary::MaterialByName(nullptr, "kivet"), nullptr);
    // The expected value fits a hash that starts from the name's length and, for each letter,
    // doubles and adds the letter's code: (2 * 2 + 97) * 2 + 98 = 300.
    EXPECT_EQ(MaterialNameHash("ab"), ((2 * 2 + 'a') * 2 + 'b'));
}

TEST(MaterialLibrary, ReferencesFollowTheLibraryAndRefuseCycles)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    TLibMaterial& stone = library->Add();
    stone.SetName("kivet");
    TMaterial material(nullptr);
    material.SetMaterialLibrary(library);
    material.SetLibMaterialName("kivet");
    EXPECT_EQ(material.LibMaterial(), &stone);
    // Resolving the name registers the material in the entry's user list.
    ASSERT_EQ(stone.Users().size(), 1u);
    material.SetLibMaterialName("missing");  // its own settings then
    EXPECT_EQ(material.LibMaterial(), nullptr);
    // Losing the reference also removes the material from the entry's users.
    EXPECT_TRUE(stone.Users().empty());

    // Seventeen entries each referring to the next: more than fifteen steps is a cycle.
    std::vector<TLibMaterial*> chain;
    for (int i = 0; i < 17; ++i) {
        TLibMaterial& m = library->Add();
        m.SetName("m" + std::to_string(i));
        chain.push_back(&m);
    }
    // Entries m0 to m15 get the library, and m1 to m15 each name the next, so m16 ends the chain.
    for (int i = 0; i < 16; ++i) {
        chain[size_t(i)]->Material().SetMaterialLibrary(library);
        if (i > 0) chain[size_t(i)]->Material().SetLibMaterialName("m" + std::to_string(i + 1));
    }
    chain[0]->Material().SetLibMaterialName("m1");  // 16 steps to the end
    material.SetLibMaterialName("m16");
    // Naming m0 would pass through m0 to m16, one entry more than naming m1 allows, and is
    // refused; naming m16 alone was accepted.
    EXPECT_THROW(material.SetLibMaterialName("m0"), Exception);

    // A library material that goes away leaves its users with their own settings.
    material.SetLibMaterialName("kivet");
    // Index 0 is kivet, the first entry added; deleting it clears both the resolved entry and the
    // stored name of its user.
    library->Delete(0);
    EXPECT_EQ(material.LibMaterial(), nullptr);
    EXPECT_TRUE(material.LibMaterialName().empty());
}

// The game destroys its library before the free-form whose material refers to it, and the other
// way round must hold too: whichever goes first, the other is left without a dangling reference.
TEST(MaterialLibrary, ALibraryAndItsReferringMaterialsMayGoInEitherOrder)
{
    // There is no owner here, so each object lives as long as its unique_ptr and the resets below
    // choose the order.
    auto library = std::make_unique<TMaterialLibrary>(nullptr);
    library->Add().SetName("kivet");
    auto material = std::make_unique<TMaterial>(nullptr);
    material->SetMaterialLibrary(library.get());
    material->SetLibMaterialName("kivet");
    TMaterial copy(nullptr);
    copy.Assign(*material);  // refers by copying
    auto unnamed = std::make_unique<TMaterial>(nullptr);
    unnamed->SetMaterialLibrary(library.get());  // no entry of its own, still the library's

    // Destroying the library detaches every material registered with it, including the copy and
    // the one without a name.
    library.reset();
    for (TMaterial* m : {material.get(), &copy, unnamed.get()}) {
        EXPECT_EQ(m->MaterialLibrary(), nullptr);
        EXPECT_EQ(m->LibMaterial(), nullptr);
        m->SetLibMaterialName("kivet");  // a later library call finds no library
        EXPECT_EQ(m->LibMaterial(), nullptr);
    }

    // A material that goes first leaves the library, which then has no one to tell.
    auto second = std::make_unique<TMaterialLibrary>(nullptr);
    second->Add().SetName("lauteet");
    material->SetMaterialLibrary(second.get());
    unnamed->SetMaterialLibrary(second.get());
    // Setting null detaches this material, so the second library's destruction below does not
    // reach it.
    unnamed->SetMaterialLibrary(nullptr);
    // The material is destroyed while still attached to the second library, and the library's own
    // destruction afterwards must not touch it.
    material.reset();
    second.reset();
    EXPECT_EQ(unnamed->MaterialLibrary(), nullptr);
}

TEST(MaterialLibrary, TheTextureMatrixScalesThenOffsets)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    TLibMaterial& m = library->Add();
    EXPECT_TRUE(m.TextureMatrixIsIdentity());
    // Scale (2, 3) and then offset (0.5, 0.25): the point (1, 1) goes to (1 * 2 + 0.5, 1 * 3 +
    // 0.25) = (2.5, 3.25), not to the (3, 3.75) that offsetting first would give.
    m.TextureScale().SetVector(2, 3, 1, 0);
    m.TextureOffset().SetVector(0.5f, 0.25f, 0, 0);
    ASSERT_FALSE(m.TextureMatrixIsIdentity());
    TVector4 st = Transform({1, 1, 0, 1}, m.TextureMatrix());
    EXPECT_FLOAT_EQ(st.x, 2.5f);
    EXPECT_FLOAT_EQ(st.y, 3.25f);
}

namespace {

// Gives each test a current GL context on a small window, and render context info whose state
// cache is the fixture's own.
class MaterialApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::InitVideo();
        window = std::make_unique<platform::Window>("material", 0, 0, 16, 16, platform::GLPixelFormat{},
                                                    platform::WindowStyle::Normal);
        context = GLContextManager().NewContext();
        context->CreateOnSurface(*window);
        // The context is made on the window's surface and activated, so the gl calls in the tests
        // act on it.
        context->Activate();
        rci.stateCache = &cache;
        // The buffer culls by default, and fcBufferDefault materials follow this flag.
        rci.bufferFaceCull = true;
        // Makes the cache send its defaults again, so each test starts from a known state.
        cache.ResetForPass();
    }
    void TearDown() override
    {
        // Teardown runs in reverse: the context is deactivated and freed before the window it was
        // made on.
        context->Deactivate();
        context.reset();
        window.reset();
    }
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<TContext> context;
    TStateCache cache;
    // The counters of disabled lighting and fog live here, so Apply and Revert must be given the
    // same object.
    TRenderContextInfo rci;
};

}  // namespace

TEST_F(MaterialApply, LitFacesGetTheirColoursUnlitOnlyTheDiffuseAsColour)
{
    TMaterial material(nullptr);
    material.FrontProperties().Diffuse().SetColor({0.25f, 0.5f, 0.75f, 1});
    // With lighting forced on, the diffuse colour goes to the front material parameters.
    cache.Force(TGLState::stLighting, true);
    material.Apply(rci);
    GLfloat diffuse[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
    material.Revert(rci);

    cache.Force(TGLState::stLighting, false);
    // The current colour is cleared first, so the 0.75 read back comes from Apply.
    glColor4f(0, 0, 0, 0);
    material.Apply(rci);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    // The default blending mode is not blended.
    EXPECT_FALSE(material.IsBlended());
}

TEST_F(MaterialApply, AlphaTestModesSetAndRestoreTheAlphaFunction)
{
    TMaterial material(nullptr);
    material.SetBlendingMode(TBlendingMode::bmAlphaTest50);
    material.Apply(rci);
    GLint function = 0;
    GLfloat reference = 0;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &function);
    glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    // bmAlphaTest50 passes fragments whose alpha is at least 0.5.
    EXPECT_EQ(function, GL_GEQUAL);
    EXPECT_FLOAT_EQ(reference, 0.5f);
    EXPECT_TRUE(cache.IsEnabled(TGLState::stAlphaTest));
    EXPECT_FALSE(material.Revert(rci));
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &function);
    glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    // Revert sets the greater-than-0 test, not GL's initial always-pass function.
    EXPECT_EQ(function, GL_GREATER);
    EXPECT_FLOAT_EQ(reference, 0.0f);

    material.SetBlendingMode(TBlendingMode::bmTransparency);
    EXPECT_TRUE(material.IsBlended());
    material.Apply(rci);
    // Transparency enables blending through Apply.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(MaterialApply, NoLightingAndIgnoreFogCountAndComeBack)
{
    TMaterial material(nullptr);
    material.SetMaterialOptions(moNoLighting | moIgnoreFog);
    // Both states are forced on first so that switching them off shows.
    cache.Force(TGLState::stLighting, true);
    cache.Force(TGLState::stFog, true);
    material.Apply(rci);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    // Each disabling is counted in rci; revert counts down again and turns both states back on, as
    // the fog counter's 0 shows.
    EXPECT_EQ(rci.lightingDisabledCounter, 1);
    material.Revert(rci);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(rci.fogDisabledCounter, 0);
}

TEST_F(MaterialApply, FaceCullingFollowsTheMaterialAndTheBuffer)
{
    TMaterial material(nullptr);
    cache.Force(TGLState::stCullFace, true);
    // fcNoCull turns culling off though the cache had it on, and makes the material keep back-face
    // properties.
    material.SetFaceCulling(TFaceCulling::fcNoCull);
    material.Apply(rci);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(material.HasBackProperties());
    material.SetFaceCulling(TFaceCulling::fcBufferDefault);
    material.Apply(rci);  // the buffer culls
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(MaterialApply, ASecondMaterialsTextureGoesOnUnitOne)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    TLibMaterial& base = library->Add();
    base.SetName("base");
    TLibMaterial& overlay = library->Add();
    overlay.SetName("overlay");
    for (TLibMaterial* m : {&base, &overlay}) {
        // A blank image makes a texture without a picture file.
        m->Material().Texture().SetImageClassName("TBlankImage");
        m->Material().Texture().SetMinFilter(TMinFilter::miLinear);
        m->Material().Texture().SetDisabled(false);
    }
    // The second texture is given by name, and Apply looks it up in the library.
    base.SetTexture2Name("overlay");
    base.Apply(rci);
    glActiveTexture(GL_TEXTURE1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Unit 1 holds the overlay's own texture object, and texture coordinates are routed to both
    // units.
    EXPECT_EQ(GLuint(bound), overlay.Material().Texture().Handle());
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(TexCoordRouting(), TTexCoordRouting::tcrDual);
    // Revert disables unit 1 and routes coordinates back to the main unit.
    EXPECT_FALSE(base.Revert(rci));
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(TexCoordRouting(), TTexCoordRouting::tcrMain);
    ASSERT_EQ(overlay.Users().size(), 1u);  // the base is told when the overlay changes

    // A copy takes the source's second texture, not the one it had looked up before.
    TLibMaterial& other = library->Add();
    other.Material().Texture().SetImageClassName("TBlankImage");
    other.Material().Texture().SetDisabled(false);
    TLibMaterial& source = library->Add();
    source.SetTexture2Name(other.Name());
    // Assign takes the source's second texture name, drops the registration with the overlay and
    // binds the new entry's texture at the next Apply.
    base.Assign(source);
    EXPECT_TRUE(overlay.Users().empty());
    base.Apply(rci);
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(GLuint(bound), other.Material().Texture().Handle());
    base.Revert(rci);

    // A name the library lacks is cleared at the first apply.
    base.SetTexture2Name("missing");
    base.Apply(rci);
    base.Revert(rci);
    // The unresolved name was dropped during Apply, so it is empty afterwards.
    EXPECT_TRUE(base.Texture2Name().empty());
}

TEST_F(MaterialApply, PictureFilesAreFoundInTheLibrarysFolders)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    // Folders are separated by semicolons and the spaces around them are passed over; the first
    // folder does not exist.
    library->TexturePaths = " /no/such/folder ; " SAUNO_PICTURE_DIR " ";
    std::string asked;
    // The handler receives the picture name as it was set and may replace it.
    library->OnTextureNeeded = [&](TMaterialLibrary&, std::string& name) {
        asked = name;
        name = "kiuas2.jpg";  // the application may rewrite the name
    };
    TLibMaterial& m = library->Add();
    TTexture& texture = m.Material().Texture();
    texture.SetImageClassName("TPicFileImage");
    static_cast<TPicFileImage&>(texture.Image()).SetPictureFileName("KIUAS2.JPG");
    texture.SetDisabled(false);
    texture.EnsureTexture();
    EXPECT_EQ(asked, "KIUAS2.JPG");
    // The rewritten name found the 512-wide picture in the second folder.
    EXPECT_EQ(texture.TexWidth(), 512);
}

TEST(MaterialCopy, AMaterialTakesEverythingAndDropsWhatTheSourceLacks)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    library->Add().SetName("kivet");
    TMaterial source(nullptr);
    source.FrontProperties().Diffuse().SetColor({0.1f, 0.2f, 0.3f, 1});
    source.FrontProperties().SetShininess(7);
    // A back colour gives the source back-face properties, which the copy must then have too.
    source.BackProperties().Emission().SetColor({1, 0, 0, 1});
    source.SetBlendingMode(TBlendingMode::bmAdditive);
    source.SetMaterialOptions(moIgnoreFog);
    source.SetFaceCulling(TFaceCulling::fcNoCull);
    source.Texture().SetTextureMode(TTextureMode::tmBlend);
    source.Texture().MappingTCoordinates().SetVector(0, 3, 0, 0);
    source.SetMaterialLibrary(library);
    // The library reference is copied too, so the copy becomes a second user of kivet.
    source.SetLibMaterialName("kivet");

    // The copy's owner hears of it once.
    TUpdateAbleObject holder(nullptr);
    TMaterial copy(&holder);
    int changes = 0;
    // Assign changes many properties yet reports one change to the owner.
    copy.OnChangeReported = [&](TUpdateAbleObject*) { ++changes; };
    copy.Assign(source);
    EXPECT_EQ(copy.FrontProperties().Diffuse().Color(), source.FrontProperties().Diffuse().Color());
    EXPECT_EQ(copy.FrontProperties().Shininess(), 7);
    ASSERT_TRUE(copy.HasBackProperties());
    EXPECT_EQ(copy.BackProperties().Emission().Color(), (TVector4{1, 0, 0, 1}));
    EXPECT_EQ(copy.BlendingMode(), TBlendingMode::bmAdditive);
    EXPECT_EQ(copy.MaterialOptions(), moIgnoreFog);
    EXPECT_EQ(copy.FaceCulling(), TFaceCulling::fcNoCull);
    ASSERT_TRUE(copy.HasTexture());
    EXPECT_EQ(copy.Texture().TextureMode(), TTextureMode::tmBlend);
    EXPECT_EQ(copy.Texture().MappingTCoordinates().Y(), 3.0f);
    EXPECT_EQ(copy.MaterialLibrary(), library);
    EXPECT_EQ(copy.LibMaterial(), library->MaterialByName("kivet"));
    EXPECT_EQ(library->MaterialByName("kivet")->Users().size(), 2u);
    EXPECT_EQ(changes, 1);

    // A plain source takes the copy's back faces and texture away.
    TMaterial plain(nullptr);
    // A plain source has no back faces, texture or library reference, so the copy loses all three
    // and kivet is back to one user.
    copy.Assign(plain);
    EXPECT_FALSE(copy.HasBackProperties());
    EXPECT_FALSE(copy.HasTexture());
    EXPECT_EQ(copy.LibMaterial(), nullptr);
    EXPECT_EQ(library->MaterialByName("kivet")->Users().size(), 1u);
}

TEST(MaterialCopy, ALibraryMaterialCopiesItsTextureMatrixAndSecondTextureUnderAUniqueName)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    TLibMaterial& stone = library->Add();
    stone.SetName("kivet");
    stone.TextureScale().SetVector(2, 2, 1, 0);
    stone.TextureOffset().SetVector(0.5f, 0, 0, 0);
    // seina1 is not in the library; the name stays as text because nothing is applied here.
    stone.SetTexture2Name("seina1");
    stone.Material().FrontProperties().Ambient().SetColor({0, 1, 0, 1});
    TLibMaterial& copy = library->Add();
    // Copying into another entry of the same library keeps names unique: kivet is taken, so the
    // copy is renamed kivet1 and MaterialByName finds it under that name.
    copy.Assign(stone);
    EXPECT_EQ(copy.Name(), "kivet1");
    EXPECT_EQ(library->MaterialByName("kivet1"), &copy) << "the hash follows the new name";
    EXPECT_EQ(copy.TextureScale().AsVector(), (TVector4{2, 2, 1, 0}));
    EXPECT_EQ(copy.TextureOffset().X(), 0.5f);
    EXPECT_FALSE(copy.TextureMatrixIsIdentity());
    // The offset sits in row 3, so the matrix keeps its translation in the last row.
    EXPECT_EQ(copy.TextureMatrix().rows[3].x, 0.5f);
    EXPECT_EQ(copy.Texture2Name(), "seina1");
    EXPECT_EQ(copy.Material().FrontProperties().Ambient().Color(), (TVector4{0, 1, 0, 1}));
}

TEST(MaterialDescription, MappingPlanesAndBlankImageSizesAreRead)
{
    // The description's root class must be registered before reading; it is registered as a plain
    // TComponent.
    RegisterMaterialClasses();
    ClassRegistry::Instance().Register("TMaterialRoot", "TComponent", nullptr);
    TComponent root(nullptr);
    TReader reader(root);
    // Each hex value holds sixteen bytes, the four coefficients of one plane; a blank image takes
    // Width and Height as properties of the texture's image.
    reader.ReadRoot(ParseDescription(R"(TMaterialRoot root {
  TMaterialLibrary lib1 {
    Materials = ( {
      Name = "planes"
      Material.Texture.MappingMode = tmmObjectLinear
      Material.Texture.MappingSCoordinates.Coordinates = hex"0000003F 00000000 00000000 0000803F"
      Material.Texture.MappingTCoordinates.Coordinates = hex"00000000 00000040 00000000 00000000"
      Material.Texture.ImageClassName = "TBlankImage"
      Material.Texture.Image.Width = 32
      Material.Texture.Image.Height = 8
    } )
  }
})"));
    auto* library = dynamic_cast<TMaterialLibrary*>(root.FindComponent("lib1"));
    ASSERT_NE(library, nullptr);
    TTexture& texture = library->MaterialByName("planes")->Material().Texture();
    // The hex bytes must come out as exactly these S and T planes.
    EXPECT_EQ(texture.MappingSCoordinates().AsVector(), (TVector4{0.5f, 0, 0, 1}));
    EXPECT_EQ(texture.MappingTCoordinates().AsVector(), (TVector4{0, 2, 0, 0}));
    auto& blank = dynamic_cast<TBlankImage&>(texture.Image());
    EXPECT_EQ(blank.Width(), 32);
    EXPECT_EQ(blank.Height(), 8);

    // Each line alone must make the read throw: a size on the default picture image, which has no
    // such property, a plane of four bytes instead of sixteen, and a negative height on a blank
    // image.
    for (const char* bad : {"Material.Texture.Image.Width = 8",  // a picture image has no size
                            "Material.Texture.MappingSCoordinates.Coordinates = hex\"00000000\"",
                            "Material.Texture.ImageClassName = \"TBlankImage\" Material.Texture.Image.Height = -1"}) {
        TComponent other(nullptr);
        TReader again(other);
        EXPECT_THROW(again.ReadRoot(ParseDescription(std::string("TMaterialRoot r { TMaterialLibrary l { Materials = ( { ") +
                                                     bad + " } ) } }")),
                     Exception)
            << bad;
    }
}

TEST_F(MaterialApply, ACopiedLibraryMaterialDrawsTheSamePicture)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    // Only the picture folder is searched.
    library->TexturePaths = SAUNO_PICTURE_DIR;
    TLibMaterial& stove = library->Add();
    stove.SetName("kiuas2");
    TTexture& texture = stove.Material().Texture();
    texture.SetImageClassName("TPicFileImage");
    static_cast<TPicFileImage&>(texture.Image()).SetPictureFileName("kiuas2.jpg");
    texture.SetMappingMode(TTextureMappingMode::tmmObjectLinear);
    texture.MappingSCoordinates().SetVector(0.5f, 0, 0, 0);
    texture.SetDisabled(false);
    TLibMaterial& copy = library->Add();
    // The copy takes the texture's picture name, mapping mode, S plane and enabled state.
    copy.Assign(stove);
    TTexture& copied = copy.Material().Texture();
    EXPECT_FALSE(copied.Disabled());
    EXPECT_EQ(copied.MappingMode(), TTextureMappingMode::tmmObjectLinear);
    EXPECT_EQ(copied.MappingSCoordinates().X(), 0.5f);
    copy.Apply(rci);
    EXPECT_EQ(copied.TexWidth(), 512) << "the picture came along";
    GLfloat plane[4] = {};
    // Object-linear mapping sends the S plane to GL as given.
    glGetTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    EXPECT_EQ(plane[0], 0.5f);
    copy.Revert(rci);

    // A texture dropped and made again still finds its pictures in the library's folders.
    copy.Material().SetTexture(nullptr);
    // Texture() after SetTexture(nullptr) makes a new texture, which must still search the
    // library's folders.
    TTexture& again = copy.Material().Texture();
    again.SetImageClassName("TPicFileImage");
    static_cast<TPicFileImage&>(again.Image()).SetPictureFileName("kiuas2.jpg");
    again.SetDisabled(false);
    EXPECT_NO_THROW(again.EnsureTexture());
    EXPECT_EQ(again.TexWidth(), 512);
}

// Every row of the culling table: the cached state, the material's choice and the buffer's.
TEST_F(MaterialApply, FaceCullingTableRows)
{
    // Each row gives the cached culling state, the material's choice, the buffer flag, the culling
    // expected after Apply and whether back-face properties are sent. fcCull is paired with a
    // buffer that does not cull and fcNoCull with one that does, so the material's choice is seen
    // to win, and the cached state never changes the outcome.
    const struct {
        bool on;
        TFaceCulling culling;
        bool bufferCulls, onAfter, backFaces;
    } rows[] = {
        {true, TFaceCulling::fcBufferDefault, true, true, false},
        {true, TFaceCulling::fcBufferDefault, false, false, true},
        {true, TFaceCulling::fcCull, false, true, false},
        {true, TFaceCulling::fcNoCull, true, false, true},
        {false, TFaceCulling::fcBufferDefault, true, true, false},
        {false, TFaceCulling::fcBufferDefault, false, false, true},
        {false, TFaceCulling::fcCull, false, true, false},
        {false, TFaceCulling::fcNoCull, true, false, true},
    };
    // Lighting stays on, so Apply sends material colours with glMaterial.
    cache.Force(TGLState::stLighting, true);
    for (const auto& row : rows) {
        // A label for failure messages.
        const std::string name = std::string(row.on ? "on" : "off") + " culling " +
                                 std::to_string(int(row.culling)) + (row.bufferCulls ? " buffer culls" : "");
        TMaterial material(nullptr);
        material.SetFaceCulling(row.culling);
        material.FrontProperties().Ambient().SetColor({0, 0, 1, 1});
        rci.bufferFaceCull = row.bufferCulls;
        cache.Force(TGLState::stCullFace, row.on);
        // The cache sends its defaults again; then a grey back side shows whether it was set.
        cache.ResetForPass();
        const GLfloat grey[4] = {0.5f, 0.5f, 0.5f, 1};
        // The back ambient is set to grey directly; it changes only if Apply sends back-face
        // properties.
        glMaterialfv(GL_BACK, GL_AMBIENT, grey);
        material.Apply(rci);
        EXPECT_EQ(bool(glIsEnabled(GL_CULL_FACE)), row.onAfter) << name;
        EXPECT_EQ(material.HasBackProperties(), row.backFaces) << name;
        GLfloat back[4] = {};
        glGetMaterialfv(GL_BACK, GL_AMBIENT, back);
        // Back faces get the lit default colours of a fresh back side.
        EXPECT_FLOAT_EQ(back[0], row.backFaces ? 0.2f : 0.5f) << name;
        material.Revert(rci);
    }
}

TEST(MaterialLibrary, AChainOfFifteenReferencesIsAcceptedSixteenAreACycle)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    std::vector<TLibMaterial*> chain;
    // Seventeen entries, m0 to m16, all with the library set, so each can resolve names.
    for (int i = 0; i <= 16; ++i) {
        TLibMaterial& m = library->Add();
        m.SetName("m" + std::to_string(i));
        m.Material().SetMaterialLibrary(library);
        chain.push_back(&m);
    }
    // From m15 naming m16 back to m1 naming m2, so m1 starts a chain of sixteen entries.
    for (int i = 16; i >= 2; --i) chain[size_t(i) - 1]->Material().SetLibMaterialName("m" + std::to_string(i));
    // m1 -> m2 -> ... -> m16: fifteen steps.
    TMaterial material(nullptr);
    material.SetMaterialLibrary(library);
    // Naming m1 resolves sixteen entries, m1 to m16, which is still allowed.
    EXPECT_NO_THROW(material.SetLibMaterialName("m1"));
    EXPECT_EQ(material.LibMaterial(), chain[1]);
    TMaterial source(nullptr);
    source.SetMaterialLibrary(library);
    source.SetLibMaterialName("m0");  // one step while m0 refers to nothing
    try {
        chain[0]->Material().SetLibMaterialName("m1");  // m0 takes part only when named
        // Naming m0 would take seventeen entries, so this throws with the message checked below.
        material.SetLibMaterialName("m0");
        FAIL() << "sixteen steps were taken";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Error: Cyclic material reference detected!");
    }
    EXPECT_EQ(material.LibMaterial(), chain[1]) << "a refused name changes nothing";
    EXPECT_EQ(material.LibMaterialName(), "m1");

    // A copy refused for the cycle still tells its owner of later changes.
    TUpdateAbleObject holder(nullptr);
    TMaterial copy(&holder);
    int changes = 0;
    copy.OnChangeReported = [&](TUpdateAbleObject*) { ++changes; };
    // Assign re-checks the copied name m0, whose chain is now seventeen entries long, and throws.
    EXPECT_THROW(copy.Assign(source), Exception);
    const int afterCopy = changes;
    copy.SetBlendingMode(TBlendingMode::bmAdditive);
    // The owner still hears of each change after the failed Assign.
    EXPECT_EQ(changes, afterCopy + 1);

    // A reference back to the material being named is a cycle however short.
    EXPECT_THROW(chain[16]->Material().SetLibMaterialName("m15"), Exception);  // m15 names m16
    EXPECT_THROW(chain[16]->Material().SetLibMaterialName("m16"), Exception);
    // Both refusals leave m16 without a resolved entry.
    EXPECT_EQ(chain[16]->Material().LibMaterial(), nullptr);
}

TEST_F(MaterialApply, AReferenceToAMissingNameAppliesItsOwnColoursBlendingAndTexture)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    library->Add().SetName("kivet");
    TMaterial material(nullptr);
    material.FrontProperties().Diffuse().SetColor({0.25f, 0.5f, 0.75f, 1});
    material.SetBlendingMode(TBlendingMode::bmTransparency);
    material.Texture().SetImageClassName("TBlankImage");
    material.Texture().SetMinFilter(TMinFilter::miLinear);
    material.Texture().SetDisabled(false);
    material.SetMaterialLibrary(library);
    material.SetLibMaterialName("kivet");
    material.SetLibMaterialName("Kivet");  // letter case counts: no such entry
    ASSERT_EQ(material.LibMaterial(), nullptr);
    cache.Force(TGLState::stLighting, true);
    // With no entry resolved, Apply uses the material's own colour, blending and texture.
    material.Apply(rci);
    GLfloat diffuse[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[2], 0.75f);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint destination = 0;
    glGetIntegerv(GL_BLEND_DST, &destination);
    // Transparency blends with one minus the source alpha as the destination factor.
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_NE(material.Texture().Handle(), 0u);
    // The texture is created at the first Apply and bound on unit 0 through the cache.
    EXPECT_EQ(cache.BoundTexture(0), material.Texture().Handle());
    EXPECT_TRUE(material.IsBlended());
    material.Revert(rci);
    // Revert disables texturing again.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// A library material with an offset or a scale loads its texture matrix on apply, while its
// texture is enabled, and puts the identity back on revert; a disabled texture leaves it.
TEST_F(MaterialApply, TheTextureMatrixIsLoadedOnApplyAndResetOnRevert)
{
    TComponent owner(nullptr);
    auto* library = new TMaterialLibrary(&owner);
    TLibMaterial& m = library->Add();
    m.SetName("stone");
    m.Material().Texture().SetImageClassName("TBlankImage");
    m.Material().Texture().SetMinFilter(TMinFilter::miLinear);
    m.Material().Texture().SetDisabled(false);
    m.TextureScale().SetVector(2, 3, 1, 0);
    m.TextureOffset().SetVector(0.5f, 0.25f, 0, 0);
    auto textureMatrix = [] {
        GLfloat values[16];
        glActiveTexture(GL_TEXTURE0);
        glGetFloatv(GL_TEXTURE_MATRIX, values);
        return std::vector<GLfloat>(values, values + 16);
    };
    // Unit 0 starts with the identity.
    const std::vector<GLfloat> identity = textureMatrix();
    ASSERT_EQ(identity, (std::vector<GLfloat>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    m.Apply(rci);
    const std::vector<GLfloat> applied = textureMatrix();
    // The values are column-major, so the scales 2 and 3 sit on the diagonal and the offsets 0.5
    // and 0.25 at indices 12 and 13.
    EXPECT_EQ(applied, (std::vector<GLfloat>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1}));
    m.Revert(rci);
    EXPECT_EQ(textureMatrix(), identity);

    // With the texture disabled, Apply leaves the texture matrix alone even though the entry has
    // an offset and a scale.
    m.Material().Texture().SetDisabled(true);
    m.Apply(rci);
    EXPECT_EQ(textureMatrix(), identity);
    m.Revert(rci);
    EXPECT_EQ(textureMatrix(), identity);
}
