"""Errors raised by the core reach Python as their own class with their exact
message, a cause that came from a host callable included, lone surrogates and all."""

import pytest

from zel.domain.crypto_layer import anchorvault, boxcrypt, passforge, phrasemill, pinchset, siteseal, tallymint

CAUSE = "x\udc80y"


def raise_cause(*args):
    raise ValueError(CAUSE)


@pytest.fixture
def failing_host_ciphers(monkeypatch):
    for module, name in [(boxcrypt, "encrypt_with_boxcrypt"), (boxcrypt, "decrypt_with_boxcrypt"),
                         (anchorvault, "aes_encrypt"), (anchorvault, "aes_decrypt")]:
        monkeypatch.setattr(module, name, raise_cause)


@pytest.mark.parametrize(
    "call, error_class, message",
    [
        (lambda: tallymint.get_weight_digit(1234, 9), tallymint.WeightGenerationError, "位置9超出权重参数长度范围"),
        (lambda: pinchset.extract_pinchsets("short", 1), pinchset.PinchsetError, "个人密钥必须至少8位字符"),
        (lambda: siteseal.generate_siteseal("", "d", {}), siteseal.SitesealError, "CPU序列号和硬盘ID不能为空"),
        (lambda: phrasemill.generate_zel_user1_password("", "d", {}), phrasemill.PasswordGenerationError,
         "CPU序列号和硬盘ID不能为空"),
        (lambda: boxcrypt.decrypt_info("x", "00"), boxcrypt.BoxcryptError,
         "BOXCRYPT decrypt failed: 密钥长度必须是64位十六进制字符串"),
        (lambda: passforge.aes_encrypt("p", "k"), passforge.CredentialGenerationError, "AES加密失败: " + CAUSE),
        (lambda: passforge.aes_decrypt("c", "k"), passforge.CredentialGenerationError,
         "AES decrypt failed: " + CAUSE),
        (lambda: anchorvault.decrypt_root_key_data("c", "k"), Exception, "Decryption failed: " + CAUSE),
        (lambda: anchorvault.decrypt_weight_param("c", "k"), Exception, "Weight param decryption failed: " + CAUSE),
        (lambda: anchorvault.encrypt_weight_param("1765432109876543", "k"), ValueError, CAUSE),
    ],
    ids=["tallymint", "pinchset", "siteseal", "phrasemill", "boxcrypt", "passforge_encrypt", "passforge_decrypt",
         "anchorvault_root_key", "anchorvault_weight", "anchorvault_host_error_itself"],
)
def test_error_class_and_message_survive(failing_host_ciphers, call, error_class, message):
    with pytest.raises(BaseException) as caught:
        call()
    assert type(caught.value) is error_class
    assert str(caught.value) == message
