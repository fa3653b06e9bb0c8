// What an OME-TIFF's metadata says about the files of its dataset: a
// dataset too large for one file (Micro-Manager splits at 4 GB) or written
// a file per position or channel names the files holding its planes in
// the OME-XML of its first file's description.
#pragma once

#include <string>
#include <vector>

namespace kxhost {

// The files other than ownName that description (an ImageDescription) says
// hold planes of its dataset, or hold its metadata (a companion file), in
// the order it names them; empty when it is no OME-XML, names none, or this
// build reads no XML.
std::vector<std::string> omeDatasetFiles(const std::string& description, const std::string& ownName);

}  // namespace kxhost
