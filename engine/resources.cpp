/*
 * Finds a bitmap's bytes by id and decodes them, putting the id in front of any decoding error so
 * the message names the picture.
 */
#include "engine/resources.h"

#include <string>

#include "engine/bmp.h"
#include "res/resources.h"

namespace tolvane {

std::unique_ptr<Bitmap> LoadResourceBitmap(int id) {
  const res::Bytes bytes = res::BitmapResource(id);
  if (bytes.empty()) throw BmpError("no resource bitmap " + std::to_string(id));
  try {
    return DecodeBmp(bytes);
  } catch (const BmpError& e) {
    throw BmpError("resource bitmap " + std::to_string(id) + ": " + e.what());
  }
}

}  // namespace tolvane
