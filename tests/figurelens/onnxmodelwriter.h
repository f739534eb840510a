#pragma once

// Writes small ONNX models by hand (protobuf wire format), so that the tests can give the
// recogniser models of any shape without a training tool: a graph of a few nodes over named
// tensors, float initialisers and 32-bit float inputs and outputs.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

namespace VX::Test {

class OnnxModelWriter {
public:
    // One whole number, or a list of them when several are given.
    struct Attribute {
        QByteArray name;
        QVector<int64_t> values;
    };

    void addInput(const QByteArray& name, const QVector<int64_t>& shape);
    void addOutput(const QByteArray& name, const QVector<int64_t>& shape);
    void addInitializer(const QByteArray& name, const QVector<int64_t>& shape, const QVector<float>& values);
    void addNode(const QByteArray& opType, const QVector<QByteArray>& inputs, const QVector<QByteArray>& outputs,
                 const QVector<Attribute>& attributes = {});

    QByteArray model() const;
    bool write(const QString& path) const;

    // (1, 3, 32, 32) in, (1, classes) out: a 1x1 convolution with zero weights and the given
    // biases, averaged and passed through a softmax, so every picture gets the same scores.
    static QByteArray constantScores(const QVector<float>& logits);

private:
    static QByteArray valueInfo(const QByteArray& name, const QVector<int64_t>& shape);

    QByteArray m_nodes;
    QByteArray m_initializers;
    QByteArray m_inputs;
    QByteArray m_outputs;
    int m_nodeCount = 0;
};

} // namespace VX::Test
