#pragma once

// What the shape classifier needs of an inference library: read a model file, get ready to
// run it, and run one forward pass. OpenCvBackend serves the plug-in; tests script their own.

#include <opencv2/core.hpp>

#include <string>

namespace VX::Plugin {

class ClassifierBackend {
public:
    virtual ~ClassifierBackend() = default;

    // Reads the model; false when the file is missing or holds no usable model.
    virtual bool load(const std::string& path) = 0;
    // Chooses where and how the model runs; false when the library refuses.
    virtual bool prepare() = 0;
    // One forward pass of a 4-D blob (batch, channels, height, width; 32-bit float). output is
    // what the model's single output holds. False when the pass failed.
    virtual bool run(const cv::Mat& input, cv::Mat& output) = 0;
    // Drops the model.
    virtual void unload() = 0;
};

} // namespace VX::Plugin
