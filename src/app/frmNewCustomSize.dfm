object frmNewCustomSize: TfrmNewCustomSize
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Personnaliser la taille'
  ClientHeight = 89
  ClientWidth = 261
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  OldCreateOrder = False
  Position = poScreenCenter
  object Label1: TLabel
    Left = 9
    Top = 9
    Caption = 'Nouvelles dimensions:'
    Font.Name = 'MS Sans Serif'
    Font.Height = -11
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Label2: TLabel
    Left = 9
    Top = 34
    Caption = 'Largeur:'
  end
  object Label3: TLabel
    Left = 9
    Top = 60
    Caption = 'Hauteur:'
  end
  object edtWidth: TEdit
    Left = 60
    Top = 32
    Width = 120
    Height = 21
    TabOrder = 0
    OnKeyPress = edtWidthKeyPress
  end
  object edtHeight: TEdit
    Left = 60
    Top = 58
    Width = 120
    Height = 21
    TabOrder = 1
    OnKeyPress = edtWidthKeyPress
  end
  object Button1: TButton
    Left = 192
    Top = 9
    Width = 60
    Height = 22
    Anchors = [akTop, akRight]
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 2
  end
  object Button2: TButton
    Left = 192
    Top = 37
    Width = 60
    Height = 22
    Anchors = [akTop, akRight]
    Cancel = True
    Caption = 'Annuler'
    ModalResult = 2
    TabOrder = 3
  end
  object pfsMain: TPFormSettings
    CompanyName = 'Velmarin Software'
    SoftwareName = 'Morvik'
    SoftwareVersion = '1.0'
    RegistryRootKey = prkCurrentUser
    FormSaveOpt = [pfsLeft, pfsTop, pfsWidth, pfsHeight]
    SaveLocation = pslRegistry
    MRULength = 0
    AutoRestartApp = True
    Settings = (
      ''
      'mniShowToolbar.Checked'
      ''
      False
      ''
      'tbarMain.Visible'
      ''
      False
      ''
      'lstCustom.Items.Strings'
      ''
      False)
  end
  object pfsNewSize: TPFormSettings
    CompanyName = 'Velmarin Software'
    SoftwareName = 'Morvik'
    SoftwareVersion = '1.0'
    RegistryRootKey = prkCurrentUser
    FormSaveOpt = [pfsLeft, pfsTop]
    SaveLocation = pslRegistry
    MRULength = 0
  end
end
