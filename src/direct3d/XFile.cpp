/*
 * Reads the text form of DirectX X files into a tree of frames and meshes, and cuts a mesh into
 * triangle lists by material. The loader takes in the whole file, then one parser object walks it
 * once: a tokenizer with a single token of lookahead feeds recursive methods that read an object
 * up to its close brace. They share the read position, the line number, the named materials and a
 * triangle total. Counts and indices are checked while reading, and a violation throws with file
 * and line, so BuildMeshSubsets can index positions and normals without checks of its own.
 */
#include "direct3d/XFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>

#include "core/Format.h"

namespace qb::d3d {

// Fail fills this one with file name, line and one of the details below, in that order.
// SXFileCannotRead is used alone, as there is no line to name.
QB_RESOURCESTRING(SXFileError, "X-Datei %s, Zeile %d: %s")
QB_RESOURCESTRING(SXFileCannotRead, "X-Datei %s kann nicht gelesen werden")
QB_RESOURCESTRING(SXFileNoHeader, "keine X-Datei (Kopf \"xof\" fehlt)")
QB_RESOURCESTRING(SXFileNotText, "nur X-Dateien im Textformat werden gelesen")
QB_RESOURCESTRING(SXFileEnd, "unerwartetes Dateiende")
QB_RESOURCESTRING(SXFileNumber, "Zahl erwartet")
QB_RESOURCESTRING(SXFileCount, "Anzahl passt nicht zur Datei")
QB_RESOURCESTRING(SXFileIndex, "Index außerhalb der Liste")
QB_RESOURCESTRING(SXFileDepth, "zu tief verschachtelt")
QB_RESOURCESTRING(SXFileSyntax, "unerwartetes Zeichen")
QB_RESOURCESTRING(SXFileBrace, "\"{\" erwartet")

namespace {

enum class TXTokenKind : uint8_t { End, Name, Number, String, Guid, Open, Close, Separator };

// Text is a view into the parsed text and good only as long as that text lives. A String's Text
// comes without its quotes, a Guid's with its angle brackets.
struct TXToken {
  TXTokenKind Kind = TXTokenKind::End;
  std::string_view Text;
  int32_t Line = 1;
};

bool IsNameStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
// Digits, minus and point only continue a name, so Box-01.a is one name while -1 starts a number.
bool IsNameChar(char C) { return IsNameStart(C) || (C >= '0' && C <= '9') || C == '-' || C == '.'; }

class TXParser {
 public:
  // The text is kept as a view and the file name by reference, so both have to outlive the parser.
  TXParser(std::string_view Text, const std::string& FileName) : FText(Text), FFile(FileName) {}

  TXFrameData Parse() {
    // The header is four groups of four characters: magic, version, format and float size, as in
    // "xof 0302txt 0064". Only magic and format are checked. The length test comes first, so that
    // the substr calls stay in range.
    if (FText.size() < 16 || FText.substr(0, 4) != "xof ") Fail(SXFileNoHeader, 1);
    if (FText.substr(8, 4) != "txt ") Fail(SXFileNotText, 1);
    FPos = 16;
    TXFrameData root;
    for (;;) {
      TXToken t = Next();
      if (t.Kind == TXTokenKind::End) break;
      if (t.Kind == TXTokenKind::Separator) continue;
      if (t.Kind == TXTokenKind::Open) {
        SkipBody(1);  // a reference at the top: nothing to take from it
        continue;
      }
      // At the top an object has to begin with its type name; a stray close brace, number or
      // string ends the parse.
      if (t.Kind != TXTokenKind::Name) Fail(SXFileSyntax, t.Line);
      DataObject(t, root, 1);
    }
    return root;
  }

 private:
  // Because it never returns, callers need no return or break after it, as in the switch of Rest.
  [[noreturn]] void Fail(const ResourceString& What, int32_t Line) const {
    throw EXFileError(Format(LoadResString(SXFileError), FFile, Line, LoadResString(What)));
  }

  // Lines are counted here alone, which works because no token can contain a line break. A comment
  // is skipped up to its line break, which the next turn of the loop counts.
  void SkipBlanks() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n') {
        ++FLine;
        ++FPos;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++FPos;
      } else if (c == '#' || (c == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/')) {
        while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
      } else {
        break;
      }
    }
  }

  TXToken Next() {
    // FPos already stands behind a peeked token, so it has to be handed out before anything new is
    // read.
    if (FPeeked) {
      FPeeked = false;
      return FPeek;
    }
    SkipBlanks();
    TXToken t;
    t.Line = FLine;
    // End leaves FPos where it is, so further calls answer End again.
    if (FPos >= FText.size()) return t;
    const size_t start = FPos;
    const char c = FText[FPos];
    if (c == '{' || c == '}') {
      ++FPos;
      t.Kind = c == '{' ? TXTokenKind::Open : TXTokenKind::Close;
    } else if (c == ';' || c == ',' || c == '[' || c == ']') {
      // Separators; brackets appear only in templates (array sizes, restrictions).
      ++FPos;
      t.Kind = TXTokenKind::Separator;
    } else if (c == '"') {
      ++FPos;
      while (FPos < FText.size() && FText[FPos] != '"' && FText[FPos] != '\n') ++FPos;
      // A string has to close on its own line. No escapes are decoded: a backslash stays as
      // written.
      if (FPos >= FText.size() || FText[FPos] != '"') Fail(SXFileEnd, t.Line);
      t.Kind = TXTokenKind::String;
      t.Text = FText.substr(start + 1, FPos - start - 1);
      ++FPos;
      return t;
    } else if (c == '<') {
      while (FPos < FText.size() && FText[FPos] != '>' && FText[FPos] != '\n') ++FPos;
      if (FPos >= FText.size() || FText[FPos] != '>') Fail(SXFileEnd, t.Line);
      ++FPos;
      t.Kind = TXTokenKind::Guid;
    } else if (IsNameStart(c)) {
      while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
      t.Kind = TXTokenKind::Name;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
      ++FPos;
      while (FPos < FText.size()) {
        const char d = FText[FPos];
        // A sign belongs to the number only right after e or E: 1e-5 is one token, while 1-5 gives
        // 1 and then -5. Malformed text such as 1.2.3 passes here and is refused by Float.
        const bool exp = (d == '-' || d == '+') && (FText[FPos - 1] == 'e' || FText[FPos - 1] == 'E');
        if ((d >= '0' && d <= '9') || d == '.' || d == 'e' || d == 'E' || exp)
          ++FPos;
        else
          break;
      }
      t.Kind = TXTokenKind::Number;
    } else {
      Fail(SXFileSyntax, t.Line);
    }
    t.Text = FText.substr(start, FPos - start);
    return t;
  }

  const TXToken& Peek() {
    if (!FPeeked) {
      FPeek = Next();
      FPeeked = true;
    }
    return FPeek;
  }

  // The next number, separators before it skipped.
  TXToken NumberToken() {
    for (;;) {
      TXToken t = Next();
      // Neither the kind nor the number of separators is checked: 1;2;3; and 1,,2 3 both read as
      // 1, 2, 3. The structure of the data rests on the counts alone.
      if (t.Kind == TXTokenKind::Separator) continue;
      if (t.Kind == TXTokenKind::End) Fail(SXFileEnd, t.Line);
      if (t.Kind != TXTokenKind::Number) Fail(SXFileNumber, t.Line);
      return t;
    }
  }

  float Float() {
    const TXToken t = NumberToken();
    const char* b = t.Text.data();
    // from_chars takes a leading minus but no plus. It has to use up the whole token, and a value
    // too large for a float, such as 1e99, fails through ec.
    if (*b == '+') ++b;
    float v = 0;
    const auto [end, ec] = std::from_chars(b, t.Text.data() + t.Text.size(), v);
    if (ec != std::errc() || end != t.Text.data() + t.Text.size() || !std::isfinite(v)) Fail(SXFileNumber, t.Line);
    return v;
  }

  uint32_t Unsigned() {
    const TXToken t = NumberToken();
    uint32_t v = 0;
    // For an unsigned type from_chars accepts no sign, so -1 fails; 3.0 fails on the unread rest
    // and 4294967296 on its range.
    const auto [end, ec] = std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), v);
    if (ec != std::errc() || end != t.Text.data() + t.Text.size()) Fail(SXFileNumber, t.Line);
    return v;
  }

  // A count of items that take at least BytesEach bytes of the rest of the file each.
  uint32_t Count(size_t BytesEach) {
    const int32_t line = FLine;
    const uint32_t n = Unsigned();
    // Callers size their lists by this count, so a false one has to fail before it drives a huge
    // allocation: 1000000 vectors at 6 bytes need 6000000 bytes still to come. The product is
    // taken in 64 bits and can't wrap.
    if (uint64_t(n) * BytesEach > FText.size() - FPos) Fail(SXFileCount, line);
    return n;
  }

  std::string OptionalName() {
    std::string name;
    // Peek leaves an open brace in place for ExpectOpen, so "Mesh {" gives an empty name.
    if (Peek().Kind == TXTokenKind::Name) name = std::string(Next().Text);
    if (Peek().Kind == TXTokenKind::Guid) Next();
    return name;
  }

  void ExpectOpen() {
    const TXToken t = Next();
    if (t.Kind != TXTokenKind::Open) Fail(t.Kind == TXTokenKind::End ? SXFileEnd : SXFileBrace, t.Line);
  }

  // Skips to the close of the object whose open brace was read, without recursion.
  void SkipBody(int32_t Depth) {
    // Counting braces needs no stack, so four times the depth of the recursive methods is allowed.
    // Braces inside strings don't count, as a string is one token, but skipped text still has to
    // split into valid tokens.
    int32_t open = 1;
    while (open > 0) {
      const TXToken t = Next();
      if (t.Kind == TXTokenKind::End) Fail(SXFileEnd, t.Line);
      if (t.Kind == TXTokenKind::Open && ++open + Depth > kXFileMaxDepth * 4) Fail(SXFileDepth, t.Line);
      if (t.Kind == TXTokenKind::Close) --open;
    }
  }

  // After an object's own data: nested objects (Child answers whether it took one by its type
  // name), references and separators up to the close brace.
  template <class F>
  void Rest(int32_t Depth, F&& Child) {
    Rest(Depth, Child, [](std::string) {});
  }
  template <class F, class R>
  void Rest(int32_t Depth, F&& Child, R&& OnReference) {
    // Reads through the object's close brace, so it has to be the last step of a body. Child may
    // answer true only after reading the whole nested object, close brace included, and false only
    // when it has read nothing, because the skipping below starts right behind the type name.
    for (;;) {
      const TXToken t = Next();
      switch (t.Kind) {
        case TXTokenKind::End: Fail(SXFileEnd, t.Line);
        case TXTokenKind::Close: return;
        case TXTokenKind::Separator: continue;
        case TXTokenKind::Open: OnReference(Reference(t.Line)); continue;
        case TXTokenKind::Name:
          // Nested objects recurse through Child, so this limit is what bounds the stack.
          if (Depth + 1 > kXFileMaxDepth) Fail(SXFileDepth, t.Line);
          if (!Child(t)) {
            OptionalName();
            ExpectOpen();
            SkipBody(Depth + 1);
          }
          continue;
        // A number or string left over here means that the object holds more data than was read
        // for it.
        default: Fail(SXFileSyntax, t.Line);
      }
    }
  }

  // "{ Name }" or "{ <GUID> }" after the open brace; the name (may be empty).
  std::string Reference(int32_t Line) {
    std::string name;
    for (;;) {
      const TXToken t = Next();
      if (t.Kind == TXTokenKind::Close) return name;
      // Only one name is taken; a second one is a syntax error.
      if (t.Kind == TXTokenKind::Name && name.empty())
        name = std::string(t.Text);
      else if (t.Kind != TXTokenKind::Guid && t.Kind != TXTokenKind::Separator)
        Fail(t.Kind == TXTokenKind::End ? SXFileEnd : SXFileSyntax, Line);
    }
  }

  void DataObject(const TXToken& Type, TXFrameData& Into, int32_t Depth) {
    // The layouts are built into this parser, so templates, which only declare layouts, are
    // skipped.
    if (Type.Text == "template") {
      OptionalName();
      ExpectOpen();
      SkipBody(Depth);
    } else if (Type.Text == "Frame") {
      TXFrameData f;
      f.Name = OptionalName();
      ExpectOpen();
      FrameBody(f, Depth);
      Into.Frames.push_back(std::move(f));
    } else if (Type.Text == "Mesh") {
      TXMesh m;
      m.Name = OptionalName();
      ExpectOpen();
      MeshBody(m, Depth);
      Into.Meshes.push_back(std::move(m));
    } else if (Type.Text == "FrameTransformMatrix") {
      OptionalName();
      ExpectOpen();
      // Sixteen numbers, row by row, replace the matrix of the enclosing frame, or that of the
      // root at the top of the file.
      for (auto& row : Into.Matrix.m)
        for (float& v : row) v = Float();
      Rest(Depth, [](const TXToken&) { return false; });
    } else if (Type.Text == "Material") {
      TXMaterial mat;
      mat.Name = OptionalName();
      ExpectOpen();
      MaterialBody(mat, Depth);
      // The map serves the whole file, also for materials defined inside a frame, and a later one
      // of the same name replaces the earlier. A reference finds only what was read before it.
      if (!mat.Name.empty()) FMaterials[mat.Name] = mat;
    } else {
      OptionalName();
      ExpectOpen();
      SkipBody(Depth);
    }
  }

  void FrameBody(TXFrameData& F, int32_t Depth) {
    Rest(Depth, [&](const TXToken& t) {
      if (t.Text != "Frame" && t.Text != "Mesh" && t.Text != "FrameTransformMatrix" && t.Text != "Material")
        return false;
      DataObject(t, F, Depth + 1);
      return true;
    });
  }

  D3DVECTOR Vector() {
    D3DVECTOR v;
    v.x = Float();
    v.y = Float();
    v.z = Float();
    return v;
  }

  // nFaces; then per face nSides; indices (each below Limit).
  // CountTriangles: the faces of positions (those of normals repeat them).
  std::vector<std::vector<uint32_t>> FaceList(uint32_t Limit, bool CountTriangles = true) {
    // An entry takes at least two bytes, a digit and a separator. Example: 2;3;0,1,2;,4;0,1,2,3;
    // gives two faces with 3 and 4 corners, which add 1 + 2 = 3 triangles.
    const uint32_t n = Count(2);
    std::vector<std::vector<uint32_t>> faces(n);
    for (auto& f : faces) {
      const int32_t line = FLine;
      const uint32_t sides = Count(2);
      if (sides > kXFileMaxFaceSides) Fail(SXFileCount, line);
      // The total runs over all meshes of the file. A face of n corners counts n - 2, matching the
      // fan made in BuildMeshSubsets. Faces with fewer than three corners add nothing but stay in
      // the list, so that face numbers still match normals and materials.
      if (CountTriangles && sides > 2 && (FTriangles += sides - 2) > kXFileMaxTriangles) Fail(SXFileCount, line);
      f.resize(sides);
      for (uint32_t& i : f) {
        const int32_t l = FLine;
        i = Unsigned();
        if (i >= Limit) Fail(SXFileIndex, l);
      }
    }
    return faces;
  }

  void MeshBody(TXMesh& M, int32_t Depth) {
    // A vector takes at least six bytes, as in 1;2;3; and the same for normals below. Positions
    // and faces have to be read before the nested objects, whose sizes are checked against them.
    const uint32_t nv = Count(6);
    M.Positions.resize(nv);
    for (auto& p : M.Positions) p = Vector();
    M.Faces = FaceList(nv);
    Rest(Depth, [&](const TXToken& t) {
      const int32_t line = t.Line;
      if (t.Text == "MeshNormals") {
        OptionalName();
        ExpectOpen();
        const uint32_t nn = Count(6);
        M.Normals.resize(nn);
        for (auto& n : M.Normals) n = Vector();
        M.FaceNormals = FaceList(nn, false);
        // BuildMeshSubsets reads FaceNormals with the face and corner numbers of Faces, so both
        // lists need the same shape.
        if (M.FaceNormals.size() != M.Faces.size()) Fail(SXFileCount, line);
        for (size_t i = 0; i < M.Faces.size(); ++i)
          if (M.FaceNormals[i].size() != M.Faces[i].size()) Fail(SXFileCount, line);
        Rest(Depth + 1, [](const TXToken&) { return false; });
      } else if (t.Text == "MeshTextureCoords") {
        OptionalName();
        ExpectOpen();
        const uint32_t nt = Count(4);
        // Texture coordinates are looked up by position index, hence exactly one pair for each
        // vertex.
        if (nt != nv) Fail(SXFileCount, line);
        M.TexCoords.resize(nt);
        // A braced list is evaluated from left to right, which keeps the two numbers in file
        // order.
        for (auto& c : M.TexCoords) c = {Float(), Float()};
        Rest(Depth + 1, [](const TXToken&) { return false; });
      } else if (t.Text == "MeshMaterialList") {
        OptionalName();
        ExpectOpen();
        MaterialList(M, Depth + 1);
      } else {
        return false;
      }
      return true;
    });
  }

  void MaterialList(TXMesh& M, int32_t Depth) {
    const int32_t line = FLine;
    const uint32_t nm = Count(2);
    const uint32_t ni = Count(2);
    if (ni > M.Faces.size()) Fail(SXFileCount, line);
    // There may be fewer indices than faces: with 5 faces and the indices 0, 1 the faces get 0, 1,
    // 1, 1, 1; with no index at all each face gets 0.
    M.FaceMaterials.resize(ni);
    for (uint32_t& i : M.FaceMaterials) i = Unsigned();
    // Fewer indices than faces: the last one holds for the rest.
    M.FaceMaterials.resize(M.Faces.size(), ni ? M.FaceMaterials.back() : 0);
    Rest(Depth, [&](const TXToken& t) {
      if (t.Text != "Material") return false;
      TXMaterial mat;
      mat.Name = OptionalName();
      ExpectOpen();
      MaterialBody(mat, Depth + 1);
      M.Materials.push_back(std::move(mat));
      return true;
    }, [&](const std::string& Ref) {
      // A reference names a material defined earlier at the top of the file; an unknown one
      // leaves its faces without colour rather than shifting the indices of the others.
      auto it = FMaterials.find(Ref);
      M.Materials.push_back(it != FMaterials.end() ? it->second : TXMaterial{Ref, {}, {}});
    });
    // Inline materials and references count alike towards nm. A list that announces no materials
    // fails in the index check below if the mesh has faces, since even index 0 is then out of
    // range.
    if (M.Materials.size() != nm) Fail(SXFileCount, line);
    for (uint32_t i : M.FaceMaterials)
      if (i >= nm) Fail(SXFileIndex, line);
  }

  void MaterialBody(TXMaterial& Mat, int32_t Depth) {
    D3DMATERIAL9& m = Mat.Material;
    // Eleven numbers in file order: diffuse with alpha, power, then specular and emissive without
    // alpha, which is set to 1. Ambient isn't in the file and keeps its default.
    m.Diffuse = {Float(), Float(), Float(), Float()};
    m.Power = Float();
    m.Specular = {Float(), Float(), Float(), 1};
    m.Emissive = {Float(), Float(), Float(), 1};
    Rest(Depth, [&](const TXToken& t) {
      // Type names are compared exactly, so both spellings have to be listed.
      if (t.Text != "TextureFilename" && t.Text != "TextureFileName") return false;
      OptionalName();
      ExpectOpen();
      for (;;) {
        const TXToken s = Next();
        if (s.Kind == TXTokenKind::String) {
          // When several strings stand here, the last one holds.
          Mat.TextureFilename = std::string(s.Text);
        } else if (s.Kind == TXTokenKind::Close) {
          break;
        } else if (s.Kind != TXTokenKind::Separator) {
          Fail(s.Kind == TXTokenKind::End ? SXFileEnd : SXFileSyntax, s.Line);
        }
      }
      return true;
    });
  }

  std::string_view FText;
  const std::string& FFile;
  size_t FPos = 0;
  int32_t FLine = 1;
  TXToken FPeek;
  bool FPeeked = false;
  std::map<std::string, TXMaterial> FMaterials;
  uint64_t FTriangles = 0;
};

}  // namespace

TXFrameData ReadXFileText(std::string_view Text, const std::string& FileName) {
  return TXParser(Text, FileName).Parse();
}

std::string XFileNotReadableText(const std::string& FileName) {
  // TWXFile::Load uses the same text for a file it can't find.
  return Format(LoadResString(SXFileCannotRead), FileName);
}

TXFrameData LoadXFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EXFileError(Format(LoadResString(SXFileCannotRead), FileName));
  std::string text;
  char buf[65536];
  while (in) {
    // The last read falls short and sets the fail state, but gcount still gives its bytes: 70000
    // bytes arrive as 65536 and 4464.
    in.read(buf, sizeof buf);
    text.append(buf, size_t(in.gcount()));
    // Checked after each block, so the text exceeds the limit by at most one block before the
    // throw.
    if (text.size() > kXFileMaxSize) throw EXFileError(Format(LoadResString(SXFileCannotRead), FileName));
  }
  // Reaching the end sets eof and fail as a matter of course; only bad means that reading itself
  // broke off.
  if (in.bad()) throw EXFileError(Format(LoadResString(SXFileCannotRead), FileName));
  return ReadXFileText(text, FileName);
}

std::vector<TMeshSubset> BuildMeshSubsets(const TXMesh& Mesh) {
  const bool fileNormals = !Mesh.FaceNormals.empty();
  // Averaged face normals per position (each face's normal weighted by its area).
  std::vector<D3DVECTOR> smooth;
  if (!fileNormals) {
    smooth.assign(Mesh.Positions.size(), D3DVECTOR{});
    for (const auto& f : Mesh.Faces) {
      if (f.size() < 3) continue;
      D3DVECTOR n{};
      const D3DVECTOR& a = Mesh.Positions[f[0]];
      // The cross product of two edges is twice as long as the triangle's area, so larger faces
      // weigh more: a unit square adds a vector of length 2, a triangle of half its size one of
      // length 1. Normalizing has to wait until all faces are summed.
      for (size_t k = 1; k + 1 < f.size(); ++k)
        n = VectorAdd(n, VectorCross(VectorSub(Mesh.Positions[f[k]], a), VectorSub(Mesh.Positions[f[k + 1]], a)));
      for (uint32_t i : f) smooth[i] = VectorAdd(smooth[i], n);
    }
    for (auto& n : smooth) n = VectorNormalize(n);
  }
  // A mesh without materials still gets one subset. Subsets without triangles are kept, so that
  // subset i stays material i.
  const uint32_t materials = std::max<uint32_t>(1, uint32_t(Mesh.Materials.size()));
  std::vector<TMeshSubset> subsets(materials);
  for (uint32_t i = 0; i < materials; ++i) subsets[i].Material = i;
  for (size_t fi = 0; fi < Mesh.Faces.size(); ++fi) {
    const auto& f = Mesh.Faces[fi];
    if (f.size() < 3) continue;
    const uint32_t m = fi < Mesh.FaceMaterials.size() ? Mesh.FaceMaterials[fi] : 0;
    auto& out = subsets[m < materials ? m : 0].Vertices;
    auto corner = [&](size_t k) {
      TSceneVertex v;
      const uint32_t pi = f[k];
      v.p = Mesh.Positions[pi];
      // File normals belong to the corner, so an edge can stay hard; computed ones belong to the
      // position and are shared by the faces that meet there.
      v.n = fileNormals ? VectorNormalize(Mesh.Normals[Mesh.FaceNormals[fi][k]]) : smooth[pi];
      if (pi < Mesh.TexCoords.size()) {
        v.tu = Mesh.TexCoords[pi][0];
        v.tv = Mesh.TexCoords[pi][1];
      }
      return v;
    };
    // A fan around corner 0: a quad gives (0, 1, 2) and (0, 2, 3). Vertices are repeated instead
    // of indexed, so three in a row are one triangle, which TriangleCount relies on.
    for (size_t k = 1; k + 1 < f.size(); ++k) out.insert(out.end(), {corner(0), corner(k), corner(k + 1)});
  }
  return subsets;
}

}  // namespace qb::d3d
