#pragma once
// The user's material for the story: twelve pictures in one folder (three photographs of
// 6000 x 4000, two portraits stored turned with EXIF orientation 6 and 8, a PNG with alpha, a
// GIF, a TIFF, smaller JPEGs and one damaged JPEG) and an Ogg Vorbis and an MP3 song of a few
// seconds in another. Each picture shows the quadrants and the disc of the real-use material, so
// a frame or a thumbnail tells whether it is present and upright.
#include <gif_lib.h>
#include <tiffio.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../platform_sound/SoundFixtures.h"
#include "../../realuse/Material.h"

namespace qb::story {

namespace fs = std::filesystem;
using test::TPictureSpec;

enum class TKind { Jpeg, Png, Gif, Tiff, Damaged };

struct TStoryPicture {
  TPictureSpec Spec;
  TKind Kind;
};

// In name order, the order in which the folder's files are inserted.
inline const std::vector<TStoryPicture>& StoryPictures() {
  static const std::vector<TStoryPicture> pictures = {
      {{"Bild 01.jpg", 4000, 6000, 6, false, false, {240, 240, 240}}, TKind::Jpeg},  // portrait, turned by EXIF 6
      {{"Bild 02.jpg", 6000, 4000, 1, false, false, {40, 200, 200}}, TKind::Jpeg},
      {{"Bild 03.jpg", 4000, 6000, 8, false, false, {250, 140, 20}}, TKind::Jpeg},   // portrait, turned by EXIF 8
      {{"Bild 04.png", 1200, 900, 0, true, true, {128, 128, 128}}, TKind::Png},       // alpha border
      {{"Bild 05.gif", 800, 600, 0, false, false, {200, 40, 200}}, TKind::Gif},
      {{"Bild 06.tif", 1024, 768, 0, false, false, {120, 40, 160}}, TKind::Tiff},
      {{"Bild 07.jpg", 6000, 4000, 1, false, false, {0, 120, 120}}, TKind::Jpeg},
      {{"Bild 08.jpg", 1920, 1080, 0, false, false, {20, 20, 110}}, TKind::Jpeg},
      {{"Bild 09.jpg", 6000, 4000, 1, false, false, {250, 160, 200}}, TKind::Jpeg},
      {{"Bild 10.jpg", 1600, 1200, 0, false, false, {120, 120, 0}}, TKind::Jpeg},
      {{"Bild 11.jpg", 1600, 1200, 0, false, false, {120, 60, 20}}, TKind::Damaged},  // cut off after 3 KB
      {{"Bild 12.jpg", 1024, 768, 0, false, false, {60, 160, 60}}, TKind::Jpeg},
  };
  return pictures;
}

// A GIF through giflib with a 6 x 6 x 6 colour cube (the colours of the material stay near).
inline bool WriteStoryGif(const QImage& Picture, const std::string& Path) {
  const QImage rgb = Picture.convertToFormat(QImage::Format_RGB32);
  int error = 0;
  GifFileType* gif = EGifOpenFileName(Path.c_str(), false, &error);
  if (!gif) return false;
  GifColorType colours[256] = {};
  for (int i = 0; i < 216; ++i)
    colours[i] = {GifByteType((i / 36) * 51), GifByteType(((i / 6) % 6) * 51), GifByteType((i % 6) * 51)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = EGifPutScreenDesc(gif, rgb.width(), rgb.height(), 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, rgb.width(), rgb.height(), false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(size_t(rgb.width()));
  for (int y = 0; ok && y < rgb.height(); ++y) {
    const auto* px = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      line[size_t(x)] = GifPixelType(((qRed(px[x]) + 25) / 51) * 36 + ((qGreen(px[x]) + 25) / 51) * 6 +
                                     (qBlue(px[x]) + 25) / 51);
    ok = EGifPutLine(gif, line.data(), rgb.width()) == GIF_OK;
  }
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// An uncompressed RGB TIFF through libtiff.
inline bool WriteStoryTiff(const QImage& Picture, const std::string& Path) {
  const QImage rgb = Picture.convertToFormat(QImage::Format_RGB888);
  TIFF* tif = TIFFOpen(Path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  bool ok = true;
  for (int y = 0; ok && y < rgb.height(); ++y)
    ok = TIFFWriteScanline(tif, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0) >= 0;
  TIFFClose(tif);
  return ok;
}

// Writes every picture into Folder; throws when one cannot be written.
inline void WriteStoryPictures(const fs::path& Folder) {
  fs::create_directories(Folder);
  for (const TStoryPicture& p : StoryPictures()) {
    const std::string path = (Folder / p.Spec.Name).string();
    bool ok = false;
    switch (p.Kind) {
      case TKind::Jpeg:
      case TKind::Png: ok = test::WritePicture(p.Spec, path); break;
      case TKind::Gif: ok = WriteStoryGif(test::ShownPicture(p.Spec), path); break;
      case TKind::Tiff: ok = WriteStoryTiff(test::ShownPicture(p.Spec), path); break;
      case TKind::Damaged: {
        ok = test::WritePicture(p.Spec, path);
        if (ok) fs::resize_file(path, 3000);  // the header and a few scan lines: a broken download
        break;
      }
    }
    if (!ok) throw std::runtime_error("cannot write " + path);
  }
}

// The two songs; throws when an encoder is missing.
inline std::vector<std::string> WriteStorySongs(const fs::path& Folder) {
  fs::create_directories(Folder);
  const std::vector<std::string> songs = {(Folder / "Meeresrauschen.ogg").string(), (Folder / "Abendlied.mp3").string()};
  if (!test::EncodeTone(songs[0], "libvorbis", 4) || !test::EncodeTone(songs[1], "libmp3lame", 3))
    throw std::runtime_error("no Ogg Vorbis or MP3 encoder");
  return songs;
}

}  // namespace qb::story
