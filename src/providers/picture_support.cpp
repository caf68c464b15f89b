#include "providers/picture_support.h"

namespace mireudam::ai::pipeline {

PictureSupport check_picture_support(const AiRuntime& /*runtime*/, storage::ProviderId provider) {
  switch (provider) {
    case storage::ProviderId::kClaudeCli:
    case storage::ProviderId::kCodexCli:
      return {PictureAnswer::kYes, std::nullopt};
    case storage::ProviderId::kClipboard:
      return {PictureAnswer::kNo,
              "복사·붙이기로는 사진을 보낼 수 없어요. Claude·ChatGPT·무료 키 중 하나를 연결해 "
              "주세요."};
    case storage::ProviderId::kOpenaiCompat:
    case storage::ProviderId::kGeminiApi:
      // Whether the chosen model reads pictures is not known here yet.
      return {PictureAnswer::kUndetermined, std::nullopt};
  }
  return {PictureAnswer::kUndetermined, std::nullopt};
}

}  // namespace mireudam::ai::pipeline
