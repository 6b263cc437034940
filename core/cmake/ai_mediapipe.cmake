# The person-segmentation model is linked into the library; its SHA-256 is
# taken from the file at configure time and checked before every load.
vanteq_embed(vanteq_core selfie_segmentation_model ${CMAKE_CURRENT_SOURCE_DIR}/data/model/selfie_segmentation.tflite)
