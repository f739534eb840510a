#pragma once

// The classifier's backend over OpenCV's deep-learning module, reading ONNX models.

#include "classifierbackend.h"

#include <opencv2/dnn.hpp>

namespace VX::Plugin {

class OpenCvBackend : public ClassifierBackend {
public:
    bool load(const std::string& path) override;
    bool prepare() override;
    bool run(const cv::Mat& input, cv::Mat& output) override;
    void unload() override;

private:
    cv::dnn::Net m_net;
};

} // namespace VX::Plugin
