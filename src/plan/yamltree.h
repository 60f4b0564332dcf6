// SPDX-License-Identifier: MIT
#pragma once
// A YAML document as the plan reader walks it: compact nodes that keep their places,
// built from the YAML parser's events. The items of chosen lists (a plan's steps) can
// be handed over one at a time as each ends, instead of being kept: a plan of many
// steps is then never held as a tree, only step by step (each node costs a few dozen
// bytes; the parser's own document tree costs hundreds).
#include <yaml-cpp/mark.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::plan {

struct TYamlEntry;

class TYamlNode {
 public:
  enum class TKind { Null, Scalar, Sequence, Map };
  struct TData {
    TKind kind = TKind::Null;
    YAML::Mark mark;
    std::string scalar;
    std::vector<std::shared_ptr<const TData>> children;  // a map's: key, value, key, value, ...
  };

  TYamlNode() = default;  // undefined: what a map gives for a key it does not have
  explicit TYamlNode(std::shared_ptr<const TData> data) : data_(std::move(data)) {}

  bool IsDefined() const { return data_ != nullptr; }
  explicit operator bool() const { return IsDefined(); }
  bool IsNull() const { return data_ && data_->kind == TKind::Null; }
  bool IsScalar() const { return data_ && data_->kind == TKind::Scalar; }
  bool IsSequence() const { return data_ && data_->kind == TKind::Sequence; }
  bool IsMap() const { return data_ && data_->kind == TKind::Map; }
  // The text of a scalar; "" for anything else.
  const std::string& Scalar() const;
  // Where the node starts (line and column from 0); a null mark for an undefined node.
  YAML::Mark Mark() const { return data_ ? data_->mark : YAML::Mark::null_mark(); }
  // Items of a sequence, entries of a map; 0 for anything else.
  std::size_t size() const;
  // The value of the first entry of a map whose key is the scalar `key`; undefined when
  // there is none or this is not a map.
  TYamlNode operator[](std::string_view key) const;

  // Walks a sequence's items (each entry is the item) or a map's entries (`first` the
  // key, `second` the value); nothing for anything else.
  class TIterator {
   public:
    TIterator(const TData* data, std::size_t at) : data_(data), at_(at) {}
    TYamlEntry operator*() const;
    TIterator& operator++();
    bool operator==(const TIterator& other) const { return at_ == other.at_; }

   private:
    const TData* data_;
    std::size_t at_;
  };
  TIterator begin() const { return {data_.get(), 0}; }
  TIterator end() const;

 private:
  std::shared_ptr<const TData> data_;
};

// One step of a walk: the item itself for a sequence; key and value for a map.
struct TYamlEntry : TYamlNode {
  TYamlNode first, second;
};

// Called with the key of a list (for a list at the top, "") and one of its items, in
// the order of the document.
using TYamlItemSink = std::function<void(const std::string& list, const TYamlNode& item)>;

// Parses the first document of `text`. The items of the sequences that are the values of
// the top-level map's keys in `streamedLists` (the first entry of each such key), or of
// the top-level sequence when `streamedLists` holds "", go to `sink` as each ends and are
// not kept: those sequences are in the tree empty. A sequence that carries an anchor is
// kept whole instead (an alias may name it). An alias shares the node it names; one that
// names a node still open (a node inside itself) is null. An empty document is undefined.
// Throws what the parser throws (YAML::ParserException, YAML::DeepRecursion) on bad YAML.
TYamlNode ParseYaml(const std::string& text, const std::set<std::string>& streamedLists = {},
                    const TYamlItemSink& sink = {});

}  // namespace quorvel::plan
