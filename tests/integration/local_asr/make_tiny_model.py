#!/usr/bin/python3
"""Writes a tiny streaming transducer the recognizer library loads like the real
model: same four file names, model kind read from the encoder's metadata.

It "recognizes" one token, "x", for every 40 ms of loud audio and blank
otherwise, so tests can drive partial results, endpoints and resets.

usage: make_tiny_model.py FOLDER [BROKEN_ENCODER]

BROKEN_ENCODER, when given, receives a well-formed encoder that lacks the
metadata "T": loading it ends the loading process, which is what the verified
install record protects the program from.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

CHUNK_FRAMES = 16  # feature frames per encoder call (10 ms each)
SUBSAMPLING = 4  # feature frames per encoder output frame
# Log-mel energies of digital silence sit near -15.9; a loud tone lifts its
# strongest band far above this.
LOUD_LEVEL = -5.0


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, values, dtype=np.float32):
    return numpy_helper.from_array(np.array(values, dtype=dtype), name)


def encoder(path, drop_key=None):
    nodes = [
        helper.make_node("ReduceMax", ["x"], ["band_max"], axes=[2], keepdims=0),
        helper.make_node("Reshape", ["band_max", "groups_shape"], ["groups"]),
        helper.make_node("ReduceMean", ["groups"], ["level"], axes=[2], keepdims=1),
        helper.make_node("Sub", ["level", "loud_level"], ["score"]),
        helper.make_node("Mul", ["score", "zero"], ["blank_score"]),
        helper.make_node("Concat", ["blank_score", "score"], ["encoder_out"], axis=2),
        helper.make_node("Identity", ["h"], ["next_h"]),
        helper.make_node("Identity", ["c"], ["next_c"]),
    ]
    graph = helper.make_graph(
        nodes,
        "encoder",
        [
            helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", CHUNK_FRAMES, 80]),
            helper.make_tensor_value_info("h", TensorProto.FLOAT, [1, "N", 2]),
            helper.make_tensor_value_info("c", TensorProto.FLOAT, [1, "N", 2]),
        ],
        [
            helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT,
                                          ["N", CHUNK_FRAMES // SUBSAMPLING, 2]),
            helper.make_tensor_value_info("next_h", TensorProto.FLOAT, [1, "N", 2]),
            helper.make_tensor_value_info("next_c", TensorProto.FLOAT, [1, "N", 2]),
        ],
        [
            const("groups_shape", [-1, CHUNK_FRAMES // SUBSAMPLING, SUBSAMPLING], np.int64),
            const("loud_level", [LOUD_LEVEL]),
            const("zero", [0.0]),
        ],
    )
    metadata = {
        "model_type": "lstm",
        "num_encoder_layers": 1,
        "T": CHUNK_FRAMES,
        "decode_chunk_len": CHUNK_FRAMES,
        "rnn_hidden_size": 2,
        "d_model": 2,
    }
    metadata.pop(drop_key, None)
    save(graph, path, metadata)


def decoder(path):
    # The output ignores the context but still reads it.
    nodes = [
        helper.make_node("Cast", ["y"], ["y_float"], to=TensorProto.FLOAT),
        helper.make_node("ReduceSum", ["y_float", "context_axis"], ["y_sum"], keepdims=1),
        helper.make_node("Mul", ["y_sum", "zero"], ["nothing"]),
        helper.make_node("Concat", ["nothing", "nothing"], ["decoder_out"], axis=1),
    ]
    graph = helper.make_graph(
        nodes,
        "decoder",
        [helper.make_tensor_value_info("y", TensorProto.INT64, ["N", 2])],
        [helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", 2])],
        [const("context_axis", [1], np.int64), const("zero", [0.0])],
    )
    save(graph, path, {"vocab_size": 2, "context_size": 2})


def joiner(path):
    graph = helper.make_graph(
        [helper.make_node("Add", ["encoder_out", "decoder_out"], ["logit"])],
        "joiner",
        [
            helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", 2]),
            helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", 2]),
        ],
        [helper.make_tensor_value_info("logit", TensorProto.FLOAT, ["N", 2])],
    )
    save(graph, path, {"joiner_dim": 2})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    encoder(os.path.join(folder, "encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx"))
    decoder(os.path.join(folder, "decoder-epoch-99-avg-1-chunk-16-left-128.onnx"))
    joiner(os.path.join(folder, "joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx"))
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as tokens:
        tokens.write("<blk> 0\nx 1\n")
    if len(sys.argv) > 2:
        encoder(sys.argv[2], drop_key="T")


if __name__ == "__main__":
    main()
