// SPDX-License-Identifier: MIT
#include "plan/yamltree.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <istream>
#include <optional>
#include <streambuf>

namespace quorvel::plan {
namespace {

using TData = TYamlNode::TData;
using TKind = TYamlNode::TKind;

// Reads a string in place: a 16 MiB plan is not copied into a stream.
class TTextBuffer : public std::streambuf {
 public:
  // setg points the get area straight at the string's bytes. The string must stay alive and
  // unchanged while the stream reads it, as it does within ParseYaml.
  explicit TTextBuffer(const std::string& text) {
    char* begin = const_cast<char*>(text.data());  // only ever read
    setg(begin, begin, begin + text.size());
  }
};

// Turns yaml-cpp parse events into a tree of shared TData. open_ is the stack of collections being
// filled. Each finished node goes to the innermost open one, or becomes the root when none is
// open. The items of a streamed list go to the sink one at a time and are not kept in the tree.
class TBuilder final : public YAML::EventHandler {
 public:
  TBuilder(const std::set<std::string>& streamedLists, const TYamlItemSink& sink)
      : streamedLists_(streamedLists), sink_(sink) {}

  TYamlNode Root() const { return TYamlNode(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { Finish(Make(TKind::Null, mark, anchor)); }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    // An alias shares the anchored node instead of copying it.
    std::shared_ptr<TData> named = anchor < anchors_.size() ? anchors_[anchor] : nullptr;
    const bool inItself =
        std::any_of(open_.begin(), open_.end(), [&](const TOpen& open) { return open.node == named; });
    // An unknown anchor, or a node that is still open (an alias inside itself, which would put the
    // node into its own children), becomes a null node.
    if (!named || inItself) named = Make(TKind::Null, mark, YAML::NullAnchor);
    Finish(std::move(named));
  }

  // The tag is ignored; only the value is kept.
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, const std::string& value) override {
    auto node = Make(TKind::Scalar, mark, anchor);
    node->scalar = value;
    Finish(std::move(node));
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    const std::optional<std::string> list = StreamedListStarting(anchor);
    // A streamed sequence's own node stays empty, but Close still hands it to its parent map as
    // the key's value.
    open_.push_back({Make(TKind::Sequence, mark, anchor), list.value_or(std::string{}), list.has_value()});
  }
  void OnSequenceEnd() override { Close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    // Maps are never streamed.
    open_.push_back({Make(TKind::Map, mark, anchor), {}, false});
  }
  void OnMapEnd() override { Close(); }

 private:
  struct TOpen {
    std::shared_ptr<TData> node;
    std::string list;       // streamed: the list's key
    bool streamed = false;  // items go to the sink, not into node
  };

  // anchors_ grows to fit the anchor number; a later node with the same number replaces the
  // earlier one.
  std::shared_ptr<TData> Make(TKind kind, const YAML::Mark& mark, YAML::anchor_t anchor) {
    auto node = std::make_shared<TData>();
    node->kind = kind;
    node->mark = mark;
    if (anchor != YAML::NullAnchor) {
      if (anchors_.size() <= anchor) anchors_.resize(anchor + 1);
      anchors_[anchor] = node;
    }
    return node;
  }

  // The key of the list whose items a sequence starting here hands over, if it does.
  std::optional<std::string> StreamedListStarting(YAML::anchor_t anchor) {
    // An anchored sequence is not streamed, so its items stay in the tree where an alias can share
    // them.
    if (anchor != YAML::NullAnchor) return std::nullopt;
    if (open_.empty()) {
      // The empty key stands for a sequence at the document's root.
      if (streamedLists_.count("")) return std::string{};
      return std::nullopt;
    }
    // Only a value of the root map can stream: open_ must hold exactly that map.
    if (open_.size() != 1 || open_.front().node->kind != TKind::Map) return std::nullopt;
    const auto& children = open_.front().node->children;
    // Children alternate key, value. An odd count means the last child is a key whose value is
    // starting now; with 3 children, that is key, value, key.
    if (children.size() % 2 == 0) return std::nullopt;  // a key, not a value
    const TData& key = *children.back();
    if (key.kind != TKind::Scalar || key.scalar.empty() || !streamedLists_.count(key.scalar)) return std::nullopt;
    // Only the first occurrence of a key streams; a repeated one is built into the tree.
    if (!listsSeen_.insert(key.scalar).second) return std::nullopt;  // a repeated key is not read
    return key.scalar;
  }

  void Close() {
    TOpen open = std::move(open_.back());
    open_.pop_back();
    Finish(std::move(open.node));
  }

  void Finish(std::shared_ptr<TData> node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return;
    }
    TOpen& parent = open_.back();
    // The sink gets the list's key with each item as it finishes.
    if (parent.streamed)
      sink_(parent.list, TYamlNode(std::move(node)));
    else
      parent.node->children.push_back(std::move(node));
  }

  const std::set<std::string>& streamedLists_;
  const TYamlItemSink& sink_;
  std::vector<TOpen> open_;
  std::vector<std::shared_ptr<TData>> anchors_;  // by the parser's anchor number
  std::set<std::string> listsSeen_;
  std::shared_ptr<TData> root_;
};

}  // namespace

// A static empty string lets a non-scalar still return a reference.
const std::string& TYamlNode::Scalar() const {
  static const std::string kNone;
  return IsScalar() ? data_->scalar : kNone;
}

std::size_t TYamlNode::size() const {
  if (IsSequence()) return data_->children.size();
  // A map's size counts pairs, not children.
  if (IsMap()) return data_->children.size() / 2;
  return 0;
}

TYamlNode TYamlNode::operator[](std::string_view key) const {
  if (!IsMap()) return {};
  const auto& children = data_->children;
  // This is a linear scan of the keys: the first match wins over a duplicate key, and a non-scalar
  // key never matches.
  for (std::size_t i = 0; i + 1 < children.size(); i += 2)
    if (children[i]->kind == TKind::Scalar && children[i]->scalar == key) return TYamlNode(children[i + 1]);
  return {};
}

TYamlNode::TIterator TYamlNode::end() const {
  // The end index is the children count. A map's iterator steps by 2 over an even count, so it
  // lands exactly on this index.
  return {data_.get(), IsSequence() || IsMap() ? data_->children.size() : 0};
}

TYamlEntry TYamlNode::TIterator::operator*() const {
  TYamlEntry entry;
  if (data_->kind == TKind::Map) {
    entry.first = TYamlNode(data_->children[at_]);
    entry.second = TYamlNode(data_->children[at_ + 1]);
  } else {
    // The entry is itself a TYamlNode. For a sequence, the element fills that base part, and first
    // and second stay empty.
    static_cast<TYamlNode&>(entry) = TYamlNode(data_->children[at_]);
  }
  return entry;
}

TYamlNode::TIterator& TYamlNode::TIterator::operator++() {
  at_ += data_->kind == TKind::Map ? 2 : 1;
  return *this;
}

TYamlNode ParseYaml(const std::string& text, const std::set<std::string>& streamedLists, const TYamlItemSink& sink) {
  TTextBuffer buffer(text);
  std::istream in(&buffer);
  YAML::Parser parser(in);
  TBuilder builder(streamedLists, sink);
  // Only the first document is handled; any later documents in the text are not read.
  parser.HandleNextDocument(builder);
  return builder.Root();
}

}  // namespace quorvel::plan
