#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/Fd.h"
#include "layouts/OutputStore.h"

namespace ardentile::test {

// An output tree held in memory, for the tests of every layout's job: each file is an
// anonymous memory file (so the job reads, appends and truncates it through a descriptor as
// it does a file on disk), each folder a name. The caller sees every whole-file write before
// it happens and may refuse it (a full disk, a name refused); Commit is told too. Only the
// lock needs a folder on disk: a scratch one of its own, removed with the store.
class TMemoryStore final : public TOutputStore {
 public:
  using TWriteSeen = std::function<void(const std::string& path, std::span<const uint8_t>)>;
  // shown: what the output's paths are shown under, ending in '/'.
  TMemoryStore(std::string shown, TWriteSeen seen, std::function<void()> committed);
  ~TMemoryStore() override;

  void Write(const std::string& path, std::span<const uint8_t> bytes) override;
  void WriteSame(const std::string& path, const std::string& existing,
                 std::span<const uint8_t> bytes) override;
  void WriteDurably(const std::string& path, std::span<const uint8_t> bytes) override;
  void Commit() override;
  std::unique_ptr<TStoreWriter> Begin(const std::string& path) override;
  TFd Open(const std::string& path, int flags) const override;
  TFd Create(const std::string& path) override;
  void MakeFolder(const std::string& path) override;
  std::optional<struct stat> Stat(const std::string& path) const override;
  bool Remove(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to, bool durable) override;
  std::unique_ptr<TStoreFolder> OpenFolder(const std::string& path) const override;
  void RemoveTree(const std::string& path) override;
  int Top() const override { return lockFolder_.Get(); }
  std::string Shown(const std::string& path) const override { return shown_ + path; }

  // The bytes of a whole file written under the name; for the writer of Begin.
  void Put(const std::string& path, const std::string& bytes);

 private:
  struct TNode {
    std::shared_ptr<TFd> File;  // none for a folder; names of one file share it
    int64_t Born = 0;
  };
  class TFolder;

  // Callers hold mutex_.
  void MakeFoldersAbove(const std::string& path);
  void PutFile(const std::string& path, std::shared_ptr<TFd> file);
  const TNode* Find(const std::string& path) const;
  static std::shared_ptr<TFd> NewFile(const void* bytes, std::size_t size);

  std::string shown_;
  TWriteSeen seen_;
  std::function<void()> committed_;
  mutable std::mutex mutex_;
  std::map<std::string, TNode> nodes_;
  int64_t clock_ = 0;
  std::string lockPath_;
  TFd lockFolder_;
};

}  // namespace ardentile::test
