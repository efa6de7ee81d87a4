#pragma once
// TIOMultiParams: one TIOParams per image of a list, kept index for index beside the entries. A
// slot stays empty until its parameters are first asked for.

#include <memory>
#include <vector>

#include "bitmap/io_params.h"
#include "imagelist/image_list_types.h"

namespace sw {

class TIOMultiParams {
 public:
  TIOMultiParams() = default;
  TIOMultiParams(const TIOMultiParams&) = delete;
  TIOMultiParams& operator=(const TIOMultiParams&) = delete;

  int Count() const { return static_cast<int>(fItems.size()); }
  // The parameters of slot idx, made on first request; a new record takes the compression
  // settings of the slot before it when that one holds parameters. The list grows to reach idx.
  TIOParams& Params(int idx);
  // The parameters of slot idx when they exist; null otherwise (also outside the list).
  TIOParams* ParamsOpt(int idx) const;
  bool HasParams(int idx) const { return ParamsOpt(idx) != nullptr; }

  // An empty slot at idx (appended when idx is not below Count).
  void Insert(int idx);
  void Delete(int idx);
  void Move(int from, int to);
  void Swap(int a, int b);
  // Moves the slots of the ascending indexes to position to, in their order.
  void MoveGroup(const std::vector<int>& indexes, int to);
  void Clear();
  // Makes Count exactly count (new slots empty).
  void Allocate(int count);

  // The last operation applied, its index and its extra argument.
  TSWParamsUpdate LastOperation() const { return fLastOperation; }
  int LastIndex() const { return fLastIndex; }
  int LastExtra() const { return fLastExtra; }

 private:
  void Record(TSWParamsUpdate op, int idx, int extra);

  std::vector<std::unique_ptr<TIOParams>> fItems;
  TSWParamsUpdate fLastOperation = swpuNone;
  int fLastIndex = -1;
  int fLastExtra = 0;
};

}  // namespace sw
