// The X-file reader over hand-written files (a cube with normals, texture coordinates and two
// materials, one of them a reference; frames with a matrix, a mesh without normals and a
// half-transparent textured pane), a table of damaged files that must be refused with
// EXFileError, the fuzz seeds and damaged variants of them, and the X-file collection's naming.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../fuzz/XFileHarness.h"
#include "common/DamagedInputs.h"
#include "direct3d/WXFiles.h"
#include "direct3d/XFile.h"

namespace test_xfile {

using namespace qb;
using namespace qb::d3d;

namespace {

// Checks the X-file reader from text to triangles. LoadXFile and ReadXFileText give a tree of
// frames holding meshes, BuildMeshSubsets turns one mesh into a vertex list per material, and
// Td3dMesh joins the meshes of a whole file. Damaged texts must end in EXFileError, whose message
// is searched for the file name and a typical word. The last two tests use a TWPool, which holds
// the X-file and texture collections and works here without a device.
std::string DataFile(const std::string& Name) { return std::string(QB_TEST_DATA_DIR) + "/xfiles/" + Name; }

TEST(XFileReader, CubeReadsFramesMeshNormalsCoordinatesAndMaterials) {
  // The returned root stands for the file itself: frames at the file's top level are its children,
  // so Box is root.Frames[0] and not the root.
  const TXFrameData root = LoadXFile(DataFile("cube.x"));
  ASSERT_EQ(root.Frames.size(), 1u);
  const TXFrameData& box = root.Frames[0];
  EXPECT_EQ(box.Name, "Box");
  ASSERT_EQ(box.Meshes.size(), 1u);
  const TXMesh& m = box.Meshes[0];
  EXPECT_EQ(m.Name, "Cube");
  EXPECT_EQ(m.Positions.size(), 8u);
  ASSERT_EQ(m.Faces.size(), 6u);
  // Corner indexes into Positions, compared in file order because the order decides which side of
  // the face is the front.
  EXPECT_EQ(m.Faces[1], (std::vector<uint32_t>{7, 6, 5, 4}));
  // FaceNormals runs parallel to Faces, one index list per face into Normals; TexCoords goes with
  // the 8 positions instead.
  EXPECT_EQ(m.Normals.size(), 6u);
  EXPECT_EQ(m.FaceNormals.size(), 6u);
  EXPECT_EQ(m.TexCoords.size(), 8u);
  ASSERT_EQ(m.Materials.size(), 2u);
  // The first material is the reference to RedSide, defined at the top.
  EXPECT_EQ(m.Materials[0].Name, "RedSide");
  EXPECT_FLOAT_EQ(m.Materials[0].Material.Diffuse.r, 0.9f);
  EXPECT_FLOAT_EQ(m.Materials[0].Material.Power, 8.0f);
  EXPECT_FLOAT_EQ(m.Materials[1].Material.Diffuse.b, 0.9f);
  // One material index per face: four faces use material 0 and two use material 1, which fixes the
  // subset sizes checked below.
  EXPECT_EQ(m.FaceMaterials, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1}));

  const auto subsets = BuildMeshSubsets(m);
  ASSERT_EQ(subsets.size(), 2u);
  // Subsets hold plain triangle lists without an index buffer, so corners are repeated: 4 * 2 * 3
  // = 24 vertices here and 12 in the second subset.
  EXPECT_EQ(subsets[0].Vertices.size(), 4u * 2 * 3);  // four squares, two triangles each
  EXPECT_EQ(subsets[1].Vertices.size(), 2u * 2 * 3);
  // Every triangle faces the way its file normal points (clockwise seen from outside).
  for (const TMeshSubset& s : subsets)
    for (size_t i = 0; i < s.Vertices.size(); i += 3) {
      // The cross product of the two edges leaving the first corner gives the side the winding
      // faces. A positive dot product with the stored normal means both point the same way; a
      // triangle without area would give 0 and fail too.
      const D3DVECTOR n = VectorCross(VectorSub(s.Vertices[i + 1].p, s.Vertices[i].p),
                                      VectorSub(s.Vertices[i + 2].p, s.Vertices[i].p));
      EXPECT_GT(VectorDot(n, s.Vertices[i].n), 0) << "triangle " << i / 3;
    }
}

TEST(XFileReader, FramesKeepTheirMatricesAndMissingNormalsAreComputed) {
  const TXFrameData root = LoadXFile(DataFile("frames.x"));
  ASSERT_EQ(root.Frames.size(), 1u);
  ASSERT_EQ(root.Frames[0].Frames.size(), 1u);
  const TXFrameData& pyramid = root.Frames[0].Frames[0];
  EXPECT_EQ(pyramid.Name, "Pyramid");
  // Direct3D matrices keep the translation in the fourth row, so m[3][1] is the shift along y.
  EXPECT_FLOAT_EQ(pyramid.Matrix.m[3][1], 2.0f);
  ASSERT_EQ(pyramid.Meshes.size(), 1u);
  const TXMesh& m = pyramid.Meshes[0];
  // The file gave no normals for this mesh, so those checked below were made by BuildMeshSubsets.
  EXPECT_TRUE(m.FaceNormals.empty());
  const auto subsets = BuildMeshSubsets(m);
  ASSERT_EQ(subsets.size(), 1u);
  EXPECT_EQ(subsets[0].Vertices.size(), (4u + 2) * 3);  // four sides and a square base
  // The apex's computed normal points up; every normal has unit length.
  for (const TSceneVertex& v : subsets[0].Vertices) {
    EXPECT_NEAR(VectorLength(v.n), 1.0f, 1e-5f);
    if (v.p.y == 1.0f) {
      EXPECT_GT(v.n.y, 0.9f);
    }
  }
  ASSERT_EQ(pyramid.Frames.size(), 1u);
  // at() throws when the pane has no mesh, so the test fails instead of reading past the end.
  const TXMesh& pane = pyramid.Frames[0].Meshes.at(0);
  ASSERT_EQ(pane.Materials.size(), 1u);
  EXPECT_FLOAT_EQ(pane.Materials[0].Material.Diffuse.a, 0.5f);
  EXPECT_EQ(pane.Materials[0].TextureFilename, "glass.png");
}

// Puts Depth openings and then Depth closings after a valid header: "Foo {", 2 and "}" give "Foo
// {Foo {}}". An empty Close leaves the braces open.
std::string Nested(const char* Open, int Depth, const char* Close) {
  std::string s = "xof 0303txt 0032\n";
  for (int i = 0; i < Depth; ++i) s += Open;
  for (int i = 0; i < Depth; ++i) s += Close;
  return s;
}

TEST(XFileReader, DamagedAndHostileFilesAreRefusedWithAClearError) {
  // A valid triangle whose closing brace is left out on purpose, so that a case can append a
  // damaged child object and then close the mesh itself.
  const std::string mesh = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; ";
  const struct {
    const char* Name;
    std::string Text;
    // Tells which check refused the file, so a case that fails for another reason than the
    // intended one is noticed.
    const char* Says;  // a part of the message
  } cases[] = {
      {"empty", "", "xof"},
      {"no header", "Mesh { }", "xof"},
      {"binary form", "xof 0303bin 0032Mesh", "Textformat"},
      {"compressed form", "xof 0303tzip0032", "Textformat"},
      {"truncated mesh", "xof 0303txt 0032\nMesh { 1; 0.000000; 0.000000;", "Dateiende"},
      {"count beyond what is left", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;", "Anzahl"},
      {"face index outside", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }", "Index"},
      {"huge vertex count", "xof 0303txt 0032\nMesh { 4000000000; 0;0;0;; }", "Anzahl"},
      {"vertex count past the end", "xof 0303txt 0032\nMesh { 100000; 0;0;0;; }", "Anzahl"},
      {"word for a number", "xof 0303txt 0032\nMesh { three; }", "Zahl"},
      {"number out of range", "xof 0303txt 0032\nMesh { 1; 1e999;0;0;; 0;; }", "Zahl"},
      {"face of too many sides", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 5000;0,1,2;; }", "Anzahl"},
      {"texture coordinates for fewer vertices",
       "xof 0303txt 0032\n" + mesh + "MeshTextureCoords { 2; 0;0;, 1;1;; } }", "Anzahl"},
      {"normals for other faces", "xof 0303txt 0032\n" + mesh + "MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; } }",
       "Anzahl"},
      {"material index outside", "xof 0303txt 0032\n" + mesh + "MeshMaterialList { 1; 1; 1;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }",
       "Index"},
      {"material count wrong", "xof 0303txt 0032\n" + mesh + "MeshMaterialList { 2; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }",
       "Anzahl"},
      {"unterminated string", "xof 0303txt 0032\nMaterial M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"a.png; } }",
       "Dateiende"},
      {"more triangles than a file may hold", [] {
         // A face of n corners makes n - 2 triangles, so 1100 faces of 1000 corners make 1100 *
         // 998 = 1,097,800. Each corner is index 0, which is within the three vertices, so the
         // index check has nothing to refuse.
         std::string t = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1100; ";
         for (int i = 0; i < 1100; ++i) {
           t += "1000;";
           for (int k = 0; k < 1000; ++k) t += "0,";
           t += ";";
         }
         return t + "; }";
       }(), "Anzahl"},
      {"stray character", "xof 0303txt 0032\nFrame A { @ }", "Zeichen"},
      {"frames nested too deeply", Nested("Frame {", 200, "}"), "verschachtelt"},
      {"unknown objects nested too deeply", Nested("Foo {", 100000, "}"), "verschachtelt"},
      {"open braces without end", Nested("Foo {", 5, ""), "Dateiende"},
      {"many open braces without end", Nested("{", 5000, ""), "verschachtelt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ReadXFileText(c.Text, "bad.x");
      // Reached only when the reader returns normally. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "read without error";
    } catch (const EXFileError& e) {
      const std::string what = e.what();
      // The name passed as the second argument must come back in the message, as the text itself
      // has no file behind it.
      EXPECT_NE(what.find("bad.x"), std::string::npos) << what;
      EXPECT_NE(what.find(c.Says), std::string::npos) << what;
    }
  }
}

TEST(XFileReader, UnknownObjectsReferencesAndCommentsAreSkipped) {
  const std::string text =
      "xof 0303txt 0032\n"
      "# a comment\n"
      "template Foo { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD a; [...] }\n"
      "AnimationSet Walk { Animation { { Box } AnimationKey { 0; 1; 0; 4; 1.0, 0.0, 0.0, 0.0;;; } } }\n"
      "Frame Box { { SomeReference } Mesh Tri { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,2,1;;\n"
      "  VertexDuplicationIndices { 3; 3; 0, 1, 2; } } // trailing\n}\n";
  const TXFrameData root = ReadXFileText(text, "skip.x");
  // Only Box is left: the template and the animation set add no frame. The reference to Box stands
  // before its definition and SomeReference is defined nowhere, yet neither is an error.
  ASSERT_EQ(root.Frames.size(), 1u);
  ASSERT_EQ(root.Frames[0].Meshes.size(), 1u);
  EXPECT_EQ(root.Frames[0].Meshes[0].Faces.size(), 1u);
}

TEST(XFileReader, FuzzSeedsAndDamagedVariantsReadCleanlyOrNotAtAll) {
  std::vector<test::Input> inputs = test::FuzzInputs("x_file");
  // Stops here when the seeds are not found, since a replay over no inputs would prove nothing.
  ASSERT_GE(inputs.size(), 4u);
  test::ReplayDamaged(inputs, {.Seed = 41, .Rounds = 400, .MaxEdits = 4}, fuzz::RunXFileReader);
}

TEST(XFileCollection, NamesByLowerCaseFileNameAndUniqueNumbers) {
  TWPool pool;
  TWXFiles& files = pool.WXFiles();
  TWXFile* a = files.Add("C:\\Models\\Tree.X");
  EXPECT_EQ(a->Name(), "tree.x");
  // The folder and the case are dropped before the search, so the second Add finds the first item
  // and returns it; Count stays 1.
  EXPECT_EQ(files.Add("tree.x"), a);
  EXPECT_EQ(files.Count(), 1);
  TWXFile* b = files.Add();
  EXPECT_EQ(b->Name(), "xfile1");
  EXPECT_EQ(files.Add()->Name(), "xfile2");
  b->SetName("TREE.X");  // borne by another item: refused
  EXPECT_EQ(b->Name(), "xfile1");
  b->SetName("bush");
  EXPECT_EQ(files.SearchName("BUSH"), b);
  // Renaming b to bush freed xfile1 while xfile2 is still taken, so the lowest free number is
  // given again.
  EXPECT_EQ(files.CreateUniqueName(), "xfile1");
  // Without a device nothing is loaded.
  EXPECT_FALSE(a->Active());
}

TEST(XFileCollection, MeshMaterialNamesAndSingleMeshMergingKeepEveryFace) {
  TWPool pool;
  Td3dMesh mesh;
  // Loading works with a null device; the triangles and materials can then still be counted.
  ASSERT_EQ(mesh.InitDeviceObjects(nullptr, &pool, DataFile("frames.x")), D3D_OK) << mesh.LastError;
  // Both meshes of the file joined: the pyramid (6 triangles) and the pane (1).
  EXPECT_EQ(mesh.TriangleCount(), 7u);
  EXPECT_EQ(mesh.NumMaterials(), 2u);
  // The pane's texture went into the pool's textures.
  EXPECT_NE(pool.WTextures().SearchName("glass.png"), nullptr);
  EXPECT_EQ(mesh.GetMeshMaterialName(1), "D:80CD0080 A:00000000");
  Td3dMesh missing;
  // A file that cannot be opened is answered with E_FAIL and a LastError naming it; an exception
  // leaving the call would fail the test.
  EXPECT_EQ(missing.InitDeviceObjects(nullptr, &pool, DataFile("no-such.x")), E_FAIL);
  EXPECT_NE(missing.LastError.find("no-such.x"), std::string::npos);
}

}  // namespace
}  // namespace test_xfile
