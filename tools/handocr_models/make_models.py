#!/usr/bin/python3
"""Writes the tiny handwriting models of the tests into tests/fixtures/handocr/, with the values
the tests expect of them (model_reference.txt). Each model is a few kilobytes:

  encoder.onnx         pixel_values [1, 3, 64, 640] averaged in 64 x 40 windows -> hidden [1, 16, 3]
  decoder.onnx         logits [n, L, V] = table[input_ids] + mean over T of hidden @ weights
  encoder.int8.onnx,   the same shapes with other tables, so the variant chosen shows in the scores
  decoder.int8.onnx
  encoder_flat.onnx    answers [1, 122880]
  decoder_short.onnx   answers [n, 1, V]
  decoder_ids.onnx     takes its token ids as `ids`
  vocab.json           the tokens; vocab_eos_beyond.json puts "</s>" at index V
  bench_encoder.onnx,  the benchmark's pair: hidden [1, 80, 256], a decoder of a few matrix
  bench_decoder.onnx   products to V = 128

model_reference.txt holds the drawn crops and the scores of the candidates on them:
  candidates <text>|<text>|...
  crop <name> <w> <h> <pixels hex>
  score <fp32|int8> <crop> <candidate index> <score, repr>
The scores are computed here with numpy (logits in float32, the scoring in float64), apart from
ONNX Runtime. Run with Debian's python3 (python3-onnx, python3-numpy, python3-pil).
"""
import json
import os
import sys
import unicodedata

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from crop_drawing import canvas, strokes, trim

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "fixtures", "handocr")
NAMES = ["김민준", "이서연", "박지호", "최유나"]
NUMBERS = ["07", "1-3-7", "10307", "2 10 15"]
CANDIDATES = NAMES + NUMBERS


def vocab_tokens():
    chars = []
    for text in CANDIDATES:
        for c in unicodedata.normalize("NFD", text):
            if c not in chars:
                chars.append(c)
    return ["<pad>", "<s>", "</s>"] + chars


def save(model, name):
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(OUT, name))


def graph_model(nodes, inputs, outputs, initializers, name):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializers)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                             producer_name="handocr-test")


def encoder(flat=False, name="encoder"):
    x = helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 64, 640])
    if flat:
        shape = numpy_helper.from_array(np.array([1, -1], dtype=np.int64), "flat_shape")
        y = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 122880])
        nodes = [helper.make_node("Reshape", ["pixel_values", "flat_shape"], ["last_hidden_state"])]
        return graph_model(nodes, [x], [y], [shape], name)
    shape = numpy_helper.from_array(np.array([1, 3, 16], dtype=np.int64), "pooled_shape")
    y = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 16, 3])
    nodes = [
        helper.make_node("AveragePool", ["pixel_values"], ["pooled"], kernel_shape=[64, 40],
                         strides=[64, 40]),
        helper.make_node("Reshape", ["pooled", "pooled_shape"], ["planes"]),
        helper.make_node("Transpose", ["planes"], ["last_hidden_state"], perm=[0, 2, 1]),
    ]
    return graph_model(nodes, [x], [y], [shape], name)


def decoder(table, weights, ids_name="input_ids", short=False, name="decoder"):
    v = table.shape[0]
    ids = helper.make_tensor_value_info(ids_name, TensorProto.INT64, ["n", "L"])
    hidden = helper.make_tensor_value_info("hidden", TensorProto.FLOAT, ["n", "T", 3])
    out = helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["n", 1 if short else "L", v])
    inits = [numpy_helper.from_array(table, "table"), numpy_helper.from_array(weights, "weights")]
    nodes = [
        helper.make_node("Gather", ["table", ids_name], ["embedded"], axis=0),
        helper.make_node("ReduceMean", ["hidden"], ["mean"], axes=[1], keepdims=1),
        helper.make_node("MatMul", ["mean", "weights"], ["context"]),
    ]
    if short:
        inits += [numpy_helper.from_array(np.array([0], dtype=np.int64), "start"),
                  numpy_helper.from_array(np.array([1], dtype=np.int64), "end"),
                  numpy_helper.from_array(np.array([1], dtype=np.int64), "axis")]
        nodes += [helper.make_node("Add", ["embedded", "context"], ["full"]),
                  helper.make_node("Slice", ["full", "start", "end", "axis"], ["logits"])]
    else:
        nodes.append(helper.make_node("Add", ["embedded", "context"], ["logits"]))
    return graph_model(nodes, [ids, hidden], [out], inits, name)


def bench_pair(rng):
    v, d = 128, 256
    x = helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 64, 640])
    y = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 80, 256])
    project = rng.normal(0, 0.1, size=(3, d)).astype(np.float32)
    shape = numpy_helper.from_array(np.array([1, 3, 80], dtype=np.int64), "pooled_shape")
    enc = graph_model([
        helper.make_node("AveragePool", ["pixel_values"], ["pooled"], kernel_shape=[64, 8],
                         strides=[64, 8]),
        helper.make_node("Reshape", ["pooled", "pooled_shape"], ["planes"]),
        helper.make_node("Transpose", ["planes"], ["steps"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["steps", "project"], ["last_hidden_state"]),
    ], [x], [y], [shape, numpy_helper.from_array(project, "project")], "bench_encoder")
    ids = helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["n", "L"])
    hidden = helper.make_tensor_value_info("hidden", TensorProto.FLOAT, ["n", "T", d])
    out = helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["n", "L", v])
    inits = [numpy_helper.from_array(rng.normal(0, 1, size=(v, d)).astype(np.float32), "table"),
             numpy_helper.from_array(rng.normal(0, 0.1, size=(d, d)).astype(np.float32), "mix"),
             numpy_helper.from_array(rng.normal(0, 0.1, size=(d, v)).astype(np.float32), "out")]
    dec = graph_model([
        helper.make_node("Gather", ["table", "input_ids"], ["embedded"], axis=0),
        helper.make_node("ReduceMean", ["hidden"], ["mean"], axes=[1], keepdims=1),
        helper.make_node("Add", ["embedded", "mean"], ["joined"]),
        helper.make_node("MatMul", ["joined", "mix"], ["mixed"]),
        helper.make_node("Relu", ["mixed"], ["active"]),
        helper.make_node("MatMul", ["active", "out"], ["logits"]),
    ], [ids, hidden], [out], inits, "bench_decoder")
    return enc, dec




def pixel_values(img):
    plane = (canvas(trim(img)[0]).astype(np.float32) / 255 - 0.449) / 0.226
    return np.stack([plane] * 3)[None].astype(np.float32)


def scores(pixels, table, weights, tokens):
    # The encoder: means of 64 x 40 windows, [1, 16, 3].
    hidden = pixels.reshape(1, 3, 64, 16, 40).mean(axis=(2, 4), dtype=np.float32)
    hidden = hidden.transpose(0, 2, 1).astype(np.float32)
    context = (hidden.mean(axis=1, dtype=np.float32) @ weights).astype(np.float32)  # [1, V]
    index = {t: i for i, t in enumerate(tokens) if len(t) == 1}
    out = []
    for text in CANDIDATES:
        seq = [1] + [index[c] for c in unicodedata.normalize("NFD", text) if c in index] + [2]
        ids = [1] + seq[:-1]
        total = 0.0
        for t in range(1, len(seq)):
            z = (table[ids[t]] + context[0]).astype(np.float32)
            m = z.max()
            diff = (z - m).astype(np.float32)
            total += float(diff[seq[t]]) - float(np.log(np.exp(diff.astype(np.float64)).sum()))
        out.append(total)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(119)
    tokens = vocab_tokens()
    v = len(tokens)
    tables = {variant: (rng.normal(0, 2, size=(v, v)).astype(np.float32)[:, :v],
                        # Small weights: the runtime's float32 window means differ from
                        # numpy's in the last bits, and the scores must agree to 1e-6.
                        rng.normal(0, 0.05, size=(3, v)).astype(np.float32))
              for variant in ("fp32", "int8")}
    for variant, suffix in (("fp32", ".onnx"), ("int8", ".int8.onnx")):
        table, weights = tables[variant]
        save(encoder(), "encoder" + suffix)
        save(decoder(table, weights), "decoder" + suffix)
    table, weights = tables["fp32"]
    save(encoder(flat=True), "encoder_flat.onnx")
    save(decoder(table, weights, short=True), "decoder_short.onnx")
    save(decoder(table, weights, ids_name="ids"), "decoder_ids.onnx")
    with open(os.path.join(OUT, "vocab.json"), "w", encoding="utf-8") as f:
        json.dump({"tokens": tokens}, f, ensure_ascii=False)
    with open(os.path.join(OUT, "vocab_eos_beyond.json"), "w", encoding="utf-8") as f:
        json.dump({"tokens": tokens + ["</s>"]}, f, ensure_ascii=False)
    bench_enc, bench_dec = bench_pair(rng)
    save(bench_enc, "bench_encoder.onnx")
    save(bench_dec, "bench_decoder.onnx")

    crops = {"name": strokes(rng, 180, 60, 228, 6), "number": strokes(rng, 120, 48, 235, 4)}
    lines = ["candidates " + "|".join(CANDIDATES)]
    for name, img in crops.items():
        h, w = img.shape
        lines.append(f"crop {name} {w} {h} {img.tobytes().hex()}")
    for variant in ("fp32", "int8"):
        table, weights = tables[variant]
        for name, img in crops.items():
            for i, s in enumerate(scores(pixel_values(img), table, weights, tokens)):
                lines.append(f"score {variant} {name} {i} {s!r}")
    with open(os.path.join(OUT, "model_reference.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
