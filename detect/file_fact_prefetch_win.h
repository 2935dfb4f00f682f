#pragma once
// Learning ahead, on every processor, what the chain will ask about the content of the files a
// step is about to judge, so that a step that names hundreds of new programs does not read and
// hash them one after another on one processor.
#include <cstdint>
#include <vector>

#include "detect/classify.h"
#include "report/file_record.h"

// Computes the MD5 and the byte-signature answer of every listed file that exists, is not known
// yet in the run's file facts and that the chain would read (no white list vouches for it), and
// its signature trust when a rule of name or folder could ask it for an entry of `category`, on up
// to four threads, and keeps
// them in the run's file facts. Does nothing without a fact cache or
// on a single processor, where the chain reading each file when it gets there costs the same.
// `entries` holds the files of each entry about to be judged as the entry names them: its program,
// then what that runs (the library after a rundll32.exe is judged as such).
void PrefetchFileFacts(const ClassifyContext& context, const std::vector<std::vector<FileRecord>>& entries,
                       ClassifyMode mode, std::int32_t category);
// The same with each entry's own category.
void PrefetchFileFacts(const ClassifyContext& context, const std::vector<std::vector<FileRecord>>& entries,
                       ClassifyMode mode, const std::vector<std::int32_t>& categories);
