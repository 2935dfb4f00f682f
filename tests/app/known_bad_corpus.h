#pragma once
// The known-bad corpus, generated from signatures/*.tsv by known_bad_corpus.py: every threat family
// and, per family, the artefacts its rows describe.

enum class KnownBadKind {
  kFile,          // a file with a black-listed name in a folder its row allows
  kFolder,        // a program in a black-listed folder
  kProcess,       // a program running from a black-listed folder
  kNamePattern,   // a program whose name has a family's shape
  kParticular,    // a file that the particular-files check knows by its folder and the shape of its name
  kRunValue,      // a Run value with a black-listed name
  kService,       // a service with a black-listed name
  kWindow,        // a stand-in program showing a window with a black-listed title
  kClassId,       // a browser helper registered under a listed class identifier
};

struct KnownBadFamily {
  const wchar_t* name;     // PATTERNS_ENUM Name
  const wchar_t* display;  // PATTERNS_ENUM EnumName, as the report shows it
};

struct KnownBadArtefact {
  const wchar_t* family;
  KnownBadKind kind;
  const wchar_t* name;    // file, value, service name, window title or class identifier, made concrete
  const wchar_t* folder;  // kFile, kFolder, kNamePattern, kParticular: the folder, with @@MACRO@@ tokens
};

extern const KnownBadFamily kKnownBadFamilies[];
extern const unsigned kKnownBadFamilyCount;
extern const KnownBadArtefact kKnownBadArtefacts[];
extern const unsigned kKnownBadArtefactCount;
